// Shared pieces of the catalog command tests: runs against the fake platform and platform
// objects; dates are checked under a fixed zone (testing::ScopedTimeZone).
#pragma once

#include "cmd/objects_testutil.h"
#include "tests/fake/platform.h"
#include "tests/harness/env.h"
#include "tests/harness/run.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace kelv::cmd::catalogtest {

// `kelv args... --url <platform> --token T`.
inline testing::RunResult Kelv(const fake::Platform& platform, std::vector<std::string> args,
                               const testing::RunOptions& options = {}) {
  args.insert(args.end(), {"--url", platform.URL(), "--token", "T"});
  return testing::RunKelv(std::move(args), options);
}

using objecttest::List;

// A catalog and an application definition of the catalog service, as JSON texts.
inline std::string Catalog(const std::string& uuid, const std::string& name) {
  return objecttest::Object(uuid, "Catalog", "catalog", name).dump();
}
inline std::string Definition(const std::string& uuid, const std::string& name) {
  return objecttest::Object(uuid, "Application", "catalog", name).dump();
}

// Fields and query of a name lookup (QueryByName) and of the identity reads.
inline const char* const kLookupFields = "id, name, modelIndex, service";
inline const char* const kModelIDFields = "id, modelIndex, service, name";

// The path of the lookup that -c uses, and a platform that holds the catalog c1 (C1).
inline const char* const kCatalogs = "/catalog/api/catalogs";
inline void RouteCatalogC1(fake::Platform& platform) {
  platform.Route("GET", kCatalogs, {200, List({Catalog("C1", "c1")})});
}

// Lets the routes of `steps` after the first `reached` go unused. `steps` are the requests
// ("METHOD", path) the command makes, in that order, and a case that fails early stops
// after `reached` of them; the later routes stay, so that a command that wrongly went on
// gets an answer and the case's output and request count show what it did.
inline void AllowUnusedAfter(fake::Platform& platform, size_t reached,
                             const std::vector<std::pair<std::string, std::string>>& steps) {
  for (size_t i = reached; i < steps.size(); ++i) {
    platform.AllowUnused(steps[i].first, steps[i].second);
  }
}

// A YAML file with a byte order mark, CRLF line ends, UTF-8 and invalid bytes and a NUL,
// which the commands must send exactly as read.
inline const std::string kYaml =
    std::string("\xEF\xBB\xBFname: web\r\nlabel: caf\xC3\xA9\r\nraw: \xFF\xFE\x00x\r\n", 39);

// 10 June 2020, 16:40:48 UTC in milliseconds, and how the date column shows it in UTC.
inline const char* const kModifiedMillis = "1591807248000";
inline const char* const kModifiedText = "Wed Jun 10 2020 16:40:48 UTC";

}  // namespace kelv::cmd::catalogtest
