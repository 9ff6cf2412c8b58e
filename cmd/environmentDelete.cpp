// kelv environments delete: deletes an environment found by its name (with the hidden
// --force, its applications first) and removes its context from the kubeconfig file.
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "cmd/commands.h"
#include "cmd/flags.h"
#include "cmd/handler.h"
#include "cmd/kubeConfigShared.h"
#include "cmd/progress.h"
#include "cmd/wait.h"
#include "pkg/client/client.h"
#include "pkg/client/object.h"

namespace kelv::cmd {
namespace {

// How long deleteApps waits for the platform to finish deleting the applications, and how
// often it looks.
constexpr std::chrono::seconds kAppsGoneTimeout{60};
constexpr std::chrono::seconds kAppsGonePoll{1};

const client::Params kFromCluster = {{"deleteFromCluster", "true"}};

client::CollectionResult listApps(client::Client& api, const client::ID& environment) {
  return api.GetDescendants(environment, "applications", client::NewGetModelID({}, std::nullopt));
}

// Lists the environment's applications once a second, printing how many remain, until
// none does, a listing fails or kAppsGoneTimeout has passed since the first listing.
void awaitAppsGone(std::ostream& out, client::Client& api, const client::ID& environment) {
  client::PollClock& clock = waitClock();
  const client::PollClock::TimePoint start = clock.Now();
  for (int tick = 1;; ++tick) {
    auto [apps, err] = listApps(api, environment);
    if (err || apps.empty()) return;
    const client::PollClock::TimePoint next = start + tick * kAppsGonePoll;
    if (next > start + kAppsGoneTimeout) return;
    out << "Waiting for " << apps.size() << " applications to be deleted\n" << std::flush;
    clock.SleepUntil(next);
  }
}

// Sends the deletion of each of the environment's applications, announcing each whatever
// its outcome, then waits until the platform holds none. A listing that fails deletes
// nothing; records without identity are passed over. Nothing is reported as a failure:
// the environment's deletion that follows says whether it worked.
void deleteApps(std::ostream& out, client::Client& api, const client::ID& environment) {
  auto [apps, err] = listApps(api, environment);
  if (err) return;
  for (json::JSONObject& record : apps) {
    auto [app, appErr] = client::NewObject(std::move(record));
    if (appErr) continue;
    api.Delete(*app->ID(), kFromCluster);
    out << "\nDeleting application " << app->GetString("name") << "\n";
  }
  if (!apps.empty()) awaitAppsGone(out, api, environment);
}

// Removes the context "<cluster name>-<environment name>" from the default kubeconfig file.
// The cluster was read before the environment went away; its read's failure is printed
// and returned, while the file's own outcome is removeKubeConfig's to print.
Err cleanUpKubeConfig(std::ostream& out, client::Client& api, const std::string& name,
                      const client::IDResult& cluster) {
  if (cluster.err) {
    out << "\nError - failed to query cluster name " << name << ": " << cluster.err->Text();
    return cluster.err;
  }
  // A failed read leaves no record, so its failure shows as the record's lack of identity.
  auto [record, readErr] = api.Get(*cluster.id, client::NewGetModelID({}, std::nullopt));
  (void)readErr;
  auto [object, objectErr] = client::NewObject(std::move(record));
  if (objectErr) {
    out << "\nError - " << objectErr->Text();
    return objectErr;
  }
  removeKubeConfig(out, object->GetString("name") + "-" + name, "");
  return nullptr;
}

Err runEnvironmentDelete(cli::Command& cmd, const cli::Args& args) {
  std::ostream& out = cmd.io().out;
  WaitProgress progress(cmd.io());
  auto [api, clientErr] = newPlatformClient(cmd);
  if (clientErr) return clientErr;
  const std::string& name = args[0];
  // No line break: what follows continues this line.
  out << "Deleting environment " << name;
  auto [environment, lookupErr] =
      api->QueryByName(client::ServiceEnvironments, "Environment", name);
  if (lookupErr) {
    out << "\nError - " << lookupErr->Text();
    return lookupErr;
  }
  if (flagForce) {
    // Its only sleeps are the pauses between the listings that wait for the applications.
    progress.Show("waiting for applications to go", waitClock().Now());
    deleteApps(out, *api, *environment);
    progress.Hide();
  }
  // Read while the environment still exists: its context is named after the cluster.
  const client::IDResult cluster = api->GetRelationID(*environment, "cluster");
  if (client::ErrorPtr err = api->Delete(*environment, kFromCluster)) {
    failedTo(out, "delete environment " + name, err);
    out << "\n\nUse the `--force` flag to delete all applications and the environment";
    return err;
  }
  out << "\nEnvironment " << name << " has been deleted";
  out << "\nCleaning up KubeConfig";
  if (Err err = cleanUpKubeConfig(out, *api, name, cluster)) return err;
  out << "\nDone!\n";
  return nullptr;
}

}  // namespace

void addEnvironmentDelete(cli::Command& environmentsCmd) {
  cli::Command& envDeleteCmd = environmentsCmd.AddCommand("delete <name>", "Delete an environment");
  envDeleteCmd.args = cli::ExactArgs(1);
  envDeleteCmd.Flags().Bool(&flagForce, "force", "", false, "force");
  envDeleteCmd.MarkFlagHidden("force");
  envDeleteCmd.run = runEnvironmentDelete;
}

}  // namespace kelv::cmd
