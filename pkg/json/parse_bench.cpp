// Decoding a long catalog listing: Parse against the library's own reader, and the projected
// reader keeping the members `catalogs get` shows, in MB/s.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "pkg/json/json.h"

namespace {

using kelv::json::JSONValue;

// At a little over 300 bytes per object this makes a text of about 30 MB. The checks in the
// benchmarks compare the decoded count with this number.
constexpr int kCatalogs = 100000;

// The literal 4 opening the third group and the 0x8000 in the fourth give the version 4 UUID
// shape: masking with 0x3FFF and then setting 0x8000 keeps the fourth group between 8000 and bfff.
// The result has 36 characters, so the buffer of 40 has room for the final NUL.
std::string uuid(std::mt19937_64& random) {
  const std::uint64_t high = random();
  const std::uint64_t low = random();
  char text[40];
  std::snprintf(text, sizeof text,
                "%08" PRIx64 "-%04" PRIx64 "-4%03" PRIx64 "-%04" PRIx64 "-%012" PRIx64, high >> 32,
                (high >> 16) & 0xFFFF, high & 0xFFF, (low >> 48 & 0x3FFF) | 0x8000,
                low & 0xFFFFFFFFFFFF);
  return text;
}

// A list such as the platform sends for catalogs: about 300 bytes per object, 0 to 2
// applications each (1 on average), compact.
const std::string& catalogList() {
  // Built on the first call and kept for the whole run. Callers fetch it before their loop, which
  // keeps the building out of the measured time.
  static const std::string body = [] {
    // The fixed seed gives the same text on every run, so figures from different runs can be
    // compared.
    std::mt19937_64 random(7);
    std::string text = "[";
    for (int i = 0; i < kCatalogs; ++i) {
      if (i > 0) text += ',';
      char name[32];
      std::snprintf(name, sizeof name, "catalog-%06d", i);
      char user[32];
      std::snprintf(user, sizeof user, "user%03d@example.com", i % 500);
      // The product needs 64 bits: for the last object it is 99999 * 61000 = 6099939000.
      const std::int64_t created = 1700000000000 + std::int64_t{i} * 61000;
      text += R"({"id":")" + uuid(random) +
              R"(","modelIndex":"Catalog","service":"catalog","name":")" + name +
              R"(","applications":[)";
      // For i = 0, 1, 2, 3 this gives 1, 2, 0, 1, and then repeats.
      const int applications = (i % 4 == 1) ? 2 : (i % 4 == 2) ? 0 : 1;
      for (int a = 0; a < applications; ++a) {
        if (a > 0) text += ',';
        text +=
            R"({"id":")" + uuid(random) + R"(","modelIndex":"Application","service":"catalog"})";
      }
      text += R"(],"createdBy":")" + std::string(user) + R"(","createdOn":)" +
              std::to_string(created) + R"(,"modifiedOn":)" +
              std::to_string(created + static_cast<std::int64_t>(random() % 86400000)) + "}";
    }
    return text + "]";
  }();
  return body;
}

// Times the decoding only: the tree is freed with the clock stopped.
template <typename Decode>
void measure(benchmark::State& state, Decode decode) {
  const std::string& body = catalogList();
  for (auto _ : state) {
    JSONValue value = decode(body);
    benchmark::DoNotOptimize(value);
    state.PauseTiming();
    // When Parse refuses the text its value is null, with size 0, so a failure shows up as an
    // error and not as a very fast decode.
    if (value.size() != static_cast<std::size_t>(kCatalogs))
      state.SkipWithError("wrong number of catalogs");
    // Left to the end of the loop body, the tree would be freed after the clock restarts.
    value = JSONValue();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(body.size()));
  state.counters["bytes"] = static_cast<double>(body.size());
}

void BM_Parse(benchmark::State& state) {
  measure(state, [](const std::string& body) { return kelv::json::Parse(body).value; });
}

void BM_LibraryParse(benchmark::State& state) {
  measure(state, [](const std::string& body) { return JSONValue::parse(body); });
}

// The four members of the catalogs table, one catalog at a time, as `catalogs get` reads them.
void BM_ReadProjectedList(benchmark::State& state) {
  const std::string& body = catalogList();
  const kelv::json::Projection shown{{"name", "createdBy", "modifiedOn"}, {"applications"}};
  for (auto _ : state) {
    std::size_t members = 0;
    const kelv::json::ListRead listRead = kelv::json::ReadProjectedList(
        body, shown, [&](kelv::json::JSONObject& catalog) { members += catalog.size(); });
    benchmark::DoNotOptimize(members);
    // Every generated object has the three plain members and an applications list, even if empty,
    // so a right read counts four members per object, 400000 in all.
    if (!listRead.read || listRead.handed != static_cast<std::size_t>(kCatalogs) ||
        members != 4 * listRead.handed) {
      state.SkipWithError("wrong catalogs");
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(body.size()));
  state.counters["bytes"] = static_cast<double>(body.size());
}

BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadProjectedList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
