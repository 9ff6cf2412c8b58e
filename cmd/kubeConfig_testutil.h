// Shared pieces of the kubeconfig command tests: runs with a known KUBECONFIG and HOME,
// kubeconfig texts, and a lock clock that advances only when the lock waits.
#pragma once

#include "cmd/kubeConfigShared.h"
#include "pkg/json/json.h"
#include "pkg/kubeconfig/kubeconfig.h"
#include "tests/fake/platform.h"
#include "tests/harness/run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelv::cmd::kubetest {

using Env = std::map<std::string, std::optional<std::string>>;

// `kelv args...` in-process with HOME `home` and KUBECONFIG unset, unless `env` sets them,
// so the developer's own kubeconfig can never be read or written.
inline testing::RunResult KelvKube(std::vector<std::string> args, const std::string& home,
                                   Env env = {}) {
  env.emplace("KUBECONFIG", std::nullopt);
  testing::RunOptions options;
  options.env = std::move(env);
  options.home = home;
  return testing::RunKelv(std::move(args), options);
}

// KelvKube with `--url <platform> --token T`.
inline testing::RunResult KelvKubeAt(const fake::Platform& platform, std::vector<std::string> args,
                                     const std::string& home, Env env = {}) {
  args.insert(args.end(), {"--url", platform.URL(), "--token", "T"});
  return KelvKube(std::move(args), home, std::move(env));
}

// The file as kelv reads it; fails the test when it does not parse.
inline kubeconfig::Config ReadConfig(const std::string& path) {
  kubeconfig::ReadResult read = kubeconfig::ReadFile(path);
  EXPECT_EQ(read.err, nullptr) << path << ": " << read.err->Text();
  return std::move(read.config);
}

// The names of a list's entries, in order.
template <typename List>
std::vector<std::string> Names(const List& list) {
  std::vector<std::string> names;
  for (const auto& entry : list) names.push_back(entry.Name);
  return names;
}

// Contexts a (cluster c1, user u1, namespace ns-a) and b (cluster c1, user u2), current b;
// cluster c2 unused; user u2 an exec plug-in user and c1 a certificate file path, as
// kubectl writes them; a preferences section. Members the model lacks must survive every
// rewrite.
inline const char* const kTwoContextsAsKubectlWrote =
    "apiVersion: v1\n"
    "clusters:\n"
    "- cluster:\n"
    "    certificate-authority: /etc/kube/c1.crt\n"
    "    server: https://c1.example:6443\n"
    "  name: c1\n"
    "- cluster:\n"
    "    server: https://c2.example:6443\n"
    "  name: c2\n"
    "contexts:\n"
    "- context:\n"
    "    cluster: c1\n"
    "    namespace: ns-a\n"
    "    user: u1\n"
    "  name: a\n"
    "- context:\n"
    "    cluster: c1\n"
    "    user: u2\n"
    "  name: b\n"
    "current-context: b\n"
    "kind: Config\n"
    "preferences: {}\n"
    "users:\n"
    "- name: u1\n"
    "  user:\n"
    "    token: t1\n"
    "- name: u2\n"
    "  user:\n"
    "    exec:\n"
    "      apiVersion: client.authentication.k8s.io/v1\n"
    "      command: /usr/local/bin/login-helper\n"
    "      interactiveMode: Never\n";

// The platform's kubeconfig request, and its answer holding a document.
inline const char* const kKubeConfigPath = "/environments/api/kubeconfig";
inline std::string AnswerWith(const std::string& yaml) {
  return json::Encode(json::JSONObject{{"yaml", yaml}});
}

// Not YAML: the reader fails on it.
inline const char* const kNotYAML = "clusters: [\n";

// For the lifetime of the object, the commands' lock waits on a clock that advances only
// when they sleep, so a test of a held lock takes no real time. Restores the options.
class FakeLockClock {
 public:
  FakeLockClock() : saved_(kubeConfigLockOptions()) {
    kubeConfigLockOptions().now = [this] { return now_; };
    kubeConfigLockOptions().sleep = [this](std::chrono::milliseconds pause) {
      now_ += pause;
      slept_ += pause;
    };
  }
  ~FakeLockClock() { kubeConfigLockOptions() = saved_; }
  FakeLockClock(const FakeLockClock&) = delete;
  FakeLockClock& operator=(const FakeLockClock&) = delete;

  // How long the lock has waited in all.
  std::chrono::milliseconds Slept() const { return slept_; }

 private:
  kubeconfig::LockOptions saved_;
  std::chrono::steady_clock::time_point now_{};
  std::chrono::milliseconds slept_{0};
};

}  // namespace kelv::cmd::kubetest
