// What the commands on one running application share: finding it by its run name within a
// named environment, and printing a failure as "Error - <text>".
#include "cmd/environmentAppsShared.h"

#include "cmd/environmentShared.h"
#include "cmd/flags.h"
#include "cmd/handler.h"
#include "pkg/client/query.h"

#include <utility>

namespace kelv::cmd {

// Turns a run name and an environment name into the identity of one running application.
// findRunningApplication creates the client and calls getRunningApplication, which resolves the
// environment first because its identity is needed to read the applications. That lookup prints
// nothing; its error is printed once, through reportedAsError, by the caller.
Err reportedAsError(std::ostream& out, Err err) {
  out << "Error - " << err->Text();
  return err;
}

FoundApplication getRunningApplication(client::Client& api, const std::string& environment,
                                       const std::string& runName) {
  auto [environmentID, lookupErr] = getEnvironmentID(api, environment);
  if (lookupErr) return {nullptr, lookupErr};
  auto [applications, err] = api.GetDescendants(
      *environmentID, "applications",
      client::NewGetModelID({}, client::NewQuery().FieldEqualsValue("run", runName)));
  if (err) return {nullptr, err};
  if (applications.empty()) {
    return {nullptr,
            NewError("application " + runName + " not found in environment " + environment)};
  }
  // Two records for "web" are an error rather than a pick of the first, so no command acts on an
  // arbitrary one.
  if (applications.size() > 1) {
    return {nullptr,
            NewError("Multiple applications " + runName + " found in environment " + environment)};
  }
  auto [application, objectErr] = client::NewObject(std::move(applications.front()));
  return {std::move(application), objectErr};
}

RunningApplication findRunningApplication(cli::Command& cmd, const cli::Args& args) {
  auto [api, clientErr] = newPlatformClient(cmd);
  if (clientErr) return {nullptr, nullptr, clientErr};
  auto [application, err] = getRunningApplication(*api, flagEnvironment, args[0]);
  if (err) return {nullptr, nullptr, reportedAsError(cmd.io().out, err)};
  // Only the client and the identity are handed on; the Object itself ends with this function.
  return {std::move(api), application->ID(), nullptr};
}

}  // namespace kelv::cmd
