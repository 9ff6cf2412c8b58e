// The process-wide option variables and the run's configuration binder.
#include "cmd/flags.h"

#include <memory>

namespace kelv::cmd {

// Defines and resets the option variables from one shared list and holds the current binder.
// resetBinder() destroys the previous binder, so a reference kept from an earlier binder() call
// dangles.
#define KELV_DEFINE_OPTION_VARIABLE(type, name, zero) type name = zero;
KELV_OPTION_VARIABLES(KELV_DEFINE_OPTION_VARIABLE)
#undef KELV_DEFINE_OPTION_VARIABLE

namespace {

// Built on first use, so binder() works even before any resetBinder().
std::unique_ptr<cli::Binder>& currentBinder() {
  static std::unique_ptr<cli::Binder> binder = std::make_unique<cli::Binder>();
  return binder;
}

}  // namespace

void resetFlags() {
#define KELV_RESET_OPTION_VARIABLE(type, name, zero) name = zero;
  KELV_OPTION_VARIABLES(KELV_RESET_OPTION_VARIABLE)
#undef KELV_RESET_OPTION_VARIABLE
}

cli::Binder& binder() { return *currentBinder(); }

void resetBinder() { currentBinder() = std::make_unique<cli::Binder>(); }

}  // namespace kelv::cmd
