// A stand-in USER for the logger's initialisation, removed again when main starts.
#include "kelv/userVariable.h"

#include <cstdlib>

namespace kelv {
namespace {

// The logger's initialisers read USER to name log files, and when it is unset they look the
// user up in the name service instead (the name-service cache's socket, nsswitch.conf,
// /etc/passwd): a fifth of the time of `kelv version`. kelv never makes log files (every
// log line goes to standard error), so the name is never used. The placeholder is the name
// the logger itself takes when the lookup fails.
bool placeholderSet = false;

// Runs before the executable's initialisers of default priority, the logger's among them
// where its archive is linked in. (A shared logger is initialised before any of the
// executable's code runs, the earliest hooks included, and looks the user up as before.)
__attribute__((constructor(101))) void setPlaceholderUser() {
  if (std::getenv("USER") == nullptr) placeholderSet = setenv("USER", "invalid-user", 0) == 0;
}

}  // namespace

void RestoreUserVariable() {
  if (placeholderSet) unsetenv("USER");
  placeholderSet = false;
}

}  // namespace kelv
