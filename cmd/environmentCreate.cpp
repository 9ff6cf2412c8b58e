// kelv environments create: a new environment of a type on a cluster, waited for until the
// platform reports it ready, and its credentials merged into the kubeconfig file.
#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>

#include "cmd/commands.h"
#include "cmd/flags.h"
#include "cmd/handler.h"
#include "cmd/kubeConfigShared.h"
#include "cmd/progress.h"
#include "cmd/wait.h"
#include "pkg/client/client.h"
#include "pkg/client/object.h"
#include "pkg/json/json.h"

namespace kelv::cmd {
namespace {

constexpr std::chrono::minutes kReadyTimeout{5};
// The platform answers 404 for the kubeconfig until the environment's credentials exist.
constexpr int kCredentialAttempts = 30;
constexpr std::chrono::seconds kCredentialPause{1};

// The creation's body: the cluster record's "clusterRef" as it came (null when absent),
// the name and the type.
json::JSONObject creationBody(const json::JSONObject& cluster, const std::string& name) {
  const auto ref = cluster.find("clusterRef");
  return json::JSONObject{{"hostCluster", ref != cluster.end() ? *ref : json::JSONValue()},
                          {"name", name},
                          {"resourceType", flagEnvironmentType}};
}

// Looks the cluster up, asks for the environment and waits until it is ready. Prints each
// step and its failure; the failure is returned.
Err createAndAwait(std::ostream& out, client::Client& api, const std::string& name) {
  auto [clusterID, lookupErr] =
      api.QueryByName(client::ServiceEnvironments, "Cluster", flagCluster);
  if (lookupErr) {
    out << "Error - " << lookupErr->Text();
    return lookupErr;
  }
  auto [cluster, readErr] = api.Get(*clusterID, client::GetOptions{});
  if (readErr) {
    out << "Error - " << readErr->Text();
    return readErr;
  }
  auto [created, createErr] = api.PostFromJSON(client::ServiceEnvironments, "environments",
                                               creationBody(cluster, name), std::nullopt);
  if (createErr) return failedTo(out, "create environment", createErr);
  auto [environment, decodeErr] = client::NewObject(std::move(created));
  if (decodeErr) {
    // No object was made, so it prints as an absent one.
    out << "Error - failed to decode environment <nil>: " << decodeErr->Text();
    return decodeErr;
  }
  // Flushed, so that the line shows while the wait lasts.
  out << "Checking environment state..." << std::flush;
  if (Err err = api.WaitForState(*environment->ID(), "isReady", json::JSONValue(true),
                                 kReadyTimeout, "", out)) {
    out << "\nError - " << err->Text();
    return err;
  }
  out << "ready!\n";
  return nullptr;
}

// Merges the platform's kubeconfig document into the default file, pausing a second before
// each attempt and trying again while the failure holds "404". Returns the last failure,
// which updateKubeConfig has printed: another failure than "404" ends the attempts.
Err fetchCredentials(std::ostream& out, client::Client& api) {
  Err err;
  for (int attempt = 1; attempt <= kCredentialAttempts; ++attempt) {
    out.flush();
    pauseFor(kCredentialPause);
    err = updateKubeConfig(out, "", api);
    if (!err || err->Text().find("404") == std::string::npos) return err;
    out << "\nWaiting for credentials...";
  }
  return err;
}

// The directory that the default kubeconfig file would be written in, when it does not
// exist: a kubeconfig is never written into a directory that kelv would have to create.
std::optional<std::string> missingKubeConfigDirectory() {
  std::ostringstream unused;  // the update has printed the lookup's own message
  std::filesystem::path directory = std::filesystem::path(kubeConfigPath(unused, "")).parent_path();
  if (directory.empty()) directory = ".";
  std::error_code ec;
  if (std::filesystem::is_directory(directory, ec)) return std::nullopt;
  return directory.string();
}

// What the user is told when the credentials could not be merged: the environment exists,
// and `kelv kubeconfig update` fetches them later.
void reportKubeConfigNotUpdated(std::ostream& out) {
  out << "\nThe KubeConfig was not updated: ";
  if (const std::optional<std::string> directory = missingKubeConfigDirectory()) {
    out << "create the directory " << *directory
        << ", then run \"kelv kubeconfig update\" to fetch it.";
  } else {
    out << "run \"kelv kubeconfig update\" to fetch it later.";
  }
}

Err runEnvironmentCreate(cli::Command& cmd, const cli::Args& args) {
  std::ostream& out = cmd.io().out;
  // Before the client, whose readiness polls sleep on it.
  WaitProgress progress(cmd.io());
  auto [api, clientErr] = newPlatformClient(cmd);
  if (clientErr) return clientErr;
  const std::string& name = args[0];
  const client::PollClock::TimePoint start = waitClock().Now();
  out << "Creating environment " << name << "\n";
  // The only sleeps of the creation are the readiness polls.
  progress.Show("waiting for readiness", start);
  if (Err err = createAndAwait(out, *api, name)) return err;
  out << "Created environment " << name << " of type " << flagEnvironmentType << " on cluster "
      << flagCluster << " in " << durationText(elapsedSince(start)) << "!\n";

  const client::PollClock::TimePoint fetchStart = waitClock().Now();
  out << "Fetching Kubernetes credentials";
  progress.Show("waiting for credentials", fetchStart);
  const Err credentialsErr = fetchCredentials(out, *api);
  progress.Hide();
  // The environment exists either way, so the command succeeds; only the message differs.
  if (credentialsErr) {
    reportKubeConfigNotUpdated(out);
  } else {
    out << "\nUpdated KubeConfig in " << durationText(elapsedSince(fetchStart)) << "!";
  }
  out << "\nEnvironment " << name
      << " is ready for use. You can use \"kubectl\" or \"kelv\" to manage workloads.\n";
  return nullptr;
}

}  // namespace

void addEnvironmentCreate(cli::Command& environmentsCmd) {
  cli::Command& envCreateCmd =
      environmentsCmd.AddCommand("create <name>", "Create a new environment");
  envCreateCmd.args = cli::ExactArgs(1);
  envCreateCmd.Flags().String(&flagCluster, "cluster", "", "", "the cluster name");
  envCreateCmd.Flags().String(&flagEnvironmentType, "type", "", "", "environment type");
  envCreateCmd.MarkFlagRequired("cluster");
  envCreateCmd.MarkFlagRequired("type");
  envCreateCmd.run = runEnvironmentCreate;
}

}  // namespace kelv::cmd
