// Shared pieces of the tests of the commands on running applications: objects of the
// environments service and the paths of the environment dev (E1) and its application web
// (A1).
#pragma once

#include "cmd/catalog_testutil.h"

#include <nlohmann/json.hpp>

#include <string>

namespace kelv::cmd::envappstest {

// An environment, and a running application (known by its run name), as JSON texts.
inline std::string Environment(const std::string& uuid, const std::string& name) {
  return objecttest::Object(uuid, "Environment", "environments", name).dump();
}
inline std::string RunningApp(const std::string& uuid, const std::string& run) {
  return objecttest::Object(uuid, "Application", "environments", run, "run").dump();
}

// The name lookup of environments, and what it answers for dev.
inline const char* const kEnvironmentLookup = "/environments/api/Environment";
inline const std::string kDev = objecttest::List({Environment("E1", "dev")});
inline const char* const kDevApplications = "/environments/api/Environment/E1/applications";
inline const char* const kWeb = "/environments/api/Application/A1";
inline const char* const kNoDev =
    "Error - ErrorInternal: Failed to find Environment with name dev in service environments";

}  // namespace kelv::cmd::envappstest
