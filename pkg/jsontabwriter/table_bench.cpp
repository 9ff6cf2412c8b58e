// Rendering a long catalog listing: decode a response body, format and lay out the table.
#include <cstdlib>
#include <ctime>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "pkg/json/json.h"
#include "pkg/jsontabwriter/format.h"
#include "pkg/jsontabwriter/table.h"

namespace {

using namespace kelv;

constexpr int kRows = 100000;

// Discards everything, so that only the work before the stream is measured.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// A body such as the platform sends for a list of catalogs: about 300 bytes per object.
const std::string& catalogBody() {
  static const std::string body = [] {
    std::string text = "[";
    for (int i = 0; i < kRows; ++i) {
      if (i > 0) text += ',';
      const std::string n = std::to_string(i);
      text += R"({"id":"6f1c2a4e-0b7d-4c35-9e21-)" + std::string(12 - n.size(), '0') + n +
              R"(","modelIndex":"Catalog","service":"catalog","name":"catalog-)" + n +
              R"(","applications":[{"id":"a1","name":"web"},{"id":"a2","name":"db"},)" +
              R"({"id":"a3","name":"cache"}],"createdBy":"operator)" + std::to_string(i % 7) +
              R"(@example.com","createdOn":1583020805999,"modifiedOn":)" +
              std::to_string(1591807248000LL + i * 61000LL) +
              R"(,"description":"Applications shared by team )" + std::to_string(i % 13) + R"("})";
    }
    return text + "]";
  }();
  return body;
}

std::vector<json::JSONObject> decodeRows(const std::string& body) {
  json::ParseResult parsed = json::Parse(body);
  std::vector<json::JSONObject> rows;
  rows.reserve(parsed.value.size());
  for (json::JSONValue& row : parsed.value) rows.push_back(std::move(row));
  return rows;
}

void writeCatalogTable(const std::vector<json::JSONObject>& rows, std::ostream& out) {
  jsontabwriter::NewWriter(out)
      ->Headers({"Name", "Applications", "Created By", "Last Modified"})
      .Fields({"name", "applications", "createdBy", "modifiedOn"})
      .Formatter(jsontabwriter::DateFormatter, {"modifiedOn"})
      .Formatter(jsontabwriter::CountFormatter, {"applications"})
      .Data(rows)
      .Write();
}

void setCounters(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["time_per_row"] = benchmark::Counter(
      kRows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The whole road of a listing: body to table.
void BM_CatalogTableFromBody(benchmark::State& state) {
  const std::string& body = catalogBody();
  NullBuffer buffer;
  std::ostream out(&buffer);
  for (auto _ : state) {
    const std::vector<json::JSONObject> rows = decodeRows(body);
    writeCatalogTable(rows, out);
  }
  setCounters(state, body.size());
}
BENCHMARK(BM_CatalogTableFromBody)->Unit(benchmark::kMillisecond);

// Decoding alone, to tell its share from the table's.
void BM_DecodeBody(benchmark::State& state) {
  const std::string& body = catalogBody();
  for (auto _ : state) {
    benchmark::DoNotOptimize(decodeRows(body));
  }
  setCounters(state, body.size());
}
BENCHMARK(BM_DecodeBody)->Unit(benchmark::kMillisecond);

// Formatting and layout alone, over rows decoded once.
void BM_CatalogTableFromRows(benchmark::State& state) {
  const std::string& body = catalogBody();
  const std::vector<json::JSONObject> rows = decodeRows(body);
  NullBuffer buffer;
  std::ostream out(&buffer);
  for (auto _ : state) writeCatalogTable(rows, out);
  setCounters(state, body.size());
}
BENCHMARK(BM_CatalogTableFromRows)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // A fixed zone, so that every run converts dates the same way.
  setenv("TZ", "UTC", 1);
  tzset();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
