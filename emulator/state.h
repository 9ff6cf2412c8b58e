// --state: the store written to a file after every change, in the seed format, and read
// back at the next start.
#pragma once

#include <string>

#include "emulator/store.h"
#include "pkg/errors/errors.h"
#include "pkg/json/json.h"

namespace kelv::emulator {

// The store as the text of a seed document, {"objects": [...], "users": [...]} in the wire
// form, every object whole (its id, times and creator included) in the order it was added,
// so that parents come before their children and loading it with LoadSeed makes the same
// store.
std::string DumpState(const Store& store);

// Replaces the file with the text at once: written to a temporary file beside it, flushed
// to the disk, renamed over it, and the directory flushed, so that a crash leaves the old
// file or the new one, never a part. Fails with "cannot write the state FILE: REASON";
// the temporary file is removed then.
Err WriteStateFile(const std::string& path, const std::string& text);

}  // namespace kelv::emulator
