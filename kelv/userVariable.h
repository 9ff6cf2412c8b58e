// The USER variable around the logger's static initialisation.
#pragma once

namespace kelv {

// Takes USER out of the environment again when the executable set a placeholder for the
// logger's static initialisation (USER was unset at start), so that kelv and the programs it
// starts see the environment it was given. Call it first in main.
void RestoreUserVariable();

}  // namespace kelv
