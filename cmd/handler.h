// The steps that every command handler shares: printing a failure it returns, and the
// opening of a handler that talks to the platform.
#pragma once

#include "pkg/cli/cli.h"
#include "pkg/client/client.h"
#include "pkg/errors/errors.h"

#include <memory>
#include <ostream>
#include <string>

namespace kelv::cmd {

// Prints the error's text and a line break to `out`; returns the error unchanged.
Err reported(std::ostream& out, Err err);

// Prints `text` (no line break added) to `out`; returns NewError(text).
Err reportedText(std::ostream& out, const std::string& text);

// Prints "Error - failed to <action>: <the error's text>" (no line break) to `out`; returns
// the error unchanged:
//   if (err) return failedTo(out, "delete catalog " + name, err);
Err failedTo(std::ostream& out, const std::string& action, Err err);

// A client of the platform, or the reason there is none.
struct PlatformClient {
  std::unique_ptr<client::Client> api;
  Err err;  // api is null when set
};

// The opening of every handler that talks to the platform: the credentials of
// parseAddressTokenOrReport (cmd/input.h), which prints their failure and a line break to
// the command's out (to its err when the command prints a document, cmd/output.h), and on
// success the client of that address and token, built with flagInsecure, whose waits run
// on waitClock() (cmd/wait.h). On failure `err` is the credentials' error, unchanged:
//   auto [api, err] = newPlatformClient(cmd);
//   if (err) return err;
PlatformClient newPlatformClient(cli::Command& cmd);

// How many reads that need only an identifier already known may be in flight at once.
struct ParallelLimit {
  int reads = 1;
  Err err;  // reads is 0 when set
};

// KELVORA_MAX_PARALLEL_REQUESTS, a whole number from 1 to 16; 1 when it is unset or empty.
// Any other value fails with
// "Error - KELVORA_MAX_PARALLEL_REQUESTS must be a whole number from 1 to 16, not <%q>".
ParallelLimit maxParallelRequests();

}  // namespace kelv::cmd
