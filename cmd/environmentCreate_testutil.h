// Shared pieces of the tests of environments create and delete: runs against the fake
// platform with a fake wait clock and a HOME of the test's own, and environments-service
// objects.
#pragma once

#include "cmd/kubeConfig_testutil.h"
#include "cmd/objects_testutil.h"
#include "cmd/wait.h"
#include "pkg/client/fakeClock_testutil.h"
#include "tests/fake/platform.h"
#include "tests/harness/run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace kelv::cmd::envtest {

// `kelv args... --url <platform> --token T` in-process with HOME `home` (so the default
// kubeconfig file is <home>/.kube/config) and KUBECONFIG unset, every wait on `clock`.
inline testing::RunResult KelvAt(const fake::Platform& platform, std::vector<std::string> args,
                                 const std::string& home, client::FakeClock& clock) {
  ScopedWaitClock useClock(clock);
  return kubetest::KelvKubeAt(platform, std::move(args), home);
}

// Objects of the environments service (objecttest::Object(uuid, model, "environments",
// name)) and their lists.
using objecttest::List;
using objecttest::Object;

// The default kubeconfig file under a HOME.
inline std::string KubeConfigIn(const testing::TempDir& home) {
  return home.Path() + "/.kube/config";
}

// The platform's kubeconfig document for the environment dev on the cluster c1.
inline const char* const kDevDocument =
    "apiVersion: v1\n"
    "kind: Config\n"
    "current-context: c1-dev\n"
    "clusters:\n"
    "- name: c1-dev\n"
    "  cluster:\n"
    "    server: https://dev.example\n"
    "contexts:\n"
    "- name: c1-dev\n"
    "  context:\n"
    "    cluster: c1-dev\n"
    "    user: dev\n"
    "users:\n"
    "- name: dev\n"
    "  user:\n"
    "    token: dev-token\n";

}  // namespace kelv::cmd::envtest
