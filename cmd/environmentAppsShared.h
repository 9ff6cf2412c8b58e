// What the commands on one running application share: finding it by its run name within a
// named environment, and printing a failure as "Error - <text>".
#pragma once

#include "pkg/cli/cli.h"
#include "pkg/client/client.h"
#include "pkg/client/id.h"
#include "pkg/client/object.h"
#include "pkg/errors/errors.h"

#include <memory>
#include <ostream>
#include <string>

namespace kelv::cmd {

// Prints "Error - " and the error's text (no line break) to `out`; returns the error
// unchanged.
Err reportedAsError(std::ostream& out, Err err);

struct FoundApplication {
  std::unique_ptr<client::Object> application;
  Err err;  // application is null when set
};

// The one running application of the environment `environment` whose run name ("run",
// not "name") is `runName`: the environment of getEnvironmentID, then its "applications"
// with the identity fields, filtered on "run". Prints nothing. The lookup's and the read's
// Errors come back unchanged; plain errors
//   "application <runName> not found in environment <environment>" (none),
//   "Multiple applications <runName> found in environment <environment>" (several);
// NewObject's error unchanged when the one record lacks its identity members.
FoundApplication getRunningApplication(client::Client& api, const std::string& environment,
                                       const std::string& runName);

// The opening of the commands on one running application: the client of
// newPlatformClient (which prints its failure), then getRunningApplication for
// --environment and args[0], its failure printed as "Error - <text>". On failure `err` is
// the error printed and nothing else is set.
struct RunningApplication {
  std::unique_ptr<client::Client> api;
  client::IDPtr application;
  Err err;
};
RunningApplication findRunningApplication(cli::Command& cmd, const cli::Args& args);

}  // namespace kelv::cmd
