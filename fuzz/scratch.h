// A directory of the fuzzing process for the files a target reads and writes.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace kelv::fuzz {

// A new directory, made at the first call and removed when the process exits normally;
// memory-backed where the system has /dev/shm, since the writers sync every file. The text
// is never freed, because the exit handler that removes the directory runs after the
// destructors of static objects.
inline const std::string& ScratchDir() {
  static const std::string& dir = *new std::string([] {
    namespace fs = std::filesystem;
    const std::string base = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path();
    std::string pattern = base + "/kelv-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(ScratchDir(), ignored);
    });
    return pattern;
  }());
  return dir;
}

}  // namespace kelv::fuzz
