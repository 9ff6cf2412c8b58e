// What the escaping costs a command that prints to a terminal: bytes per second of table text
// (plain ASCII, and names in UTF-8 with a control character now and then) written straight
// into a buffer and through PrintableBuf, with the same writes (one cell at a time).
#include <benchmark/benchmark.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "pkg/terminal/printable.h"

namespace {

// 10,000 rows of five cells, as a table writer passes them on.
std::vector<std::string> tableCells(bool outsideText) {
  std::vector<std::string> cells;
  for (int row = 0; row < 10000; ++row) {
    std::string name = "catalog-" + std::to_string(row);
    if (outsideText && row % 2 == 0) name += " caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac";
    if (outsideText && row % 100 == 0) name += "\x1b]0;x\x07";
    cells.insert(cells.end(), {name + "    ", "12              ", "admin         ",
                               "Wed Jun 10 2020 16:40:48 UTC    ", "\n"});
  }
  return cells;
}

void writeTable(benchmark::State& state, bool filtered, bool outsideText) {
  const std::vector<std::string> cells = tableCells(outsideText);
  size_t bytes = 0;
  for (const std::string& cell : cells) bytes += cell.size();
  for (auto _ : state) {
    std::stringbuf target;
    kelv::terminal::PrintableBuf filter(&target);
    std::ostream out(filtered ? static_cast<std::streambuf*>(&filter) : &target);
    for (const std::string& cell : cells) out << cell;
    benchmark::DoNotOptimize(target.str().size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_AsciiTableDirect(benchmark::State& s) { writeTable(s, false, false); }
void BM_AsciiTableFiltered(benchmark::State& s) { writeTable(s, true, false); }
void BM_Utf8TableDirect(benchmark::State& s) { writeTable(s, false, true); }
void BM_Utf8TableFiltered(benchmark::State& s) { writeTable(s, true, true); }

BENCHMARK(BM_AsciiTableDirect);
BENCHMARK(BM_AsciiTableFiltered);
BENCHMARK(BM_Utf8TableDirect);
BENCHMARK(BM_Utf8TableFiltered);

}  // namespace

BENCHMARK_MAIN();
