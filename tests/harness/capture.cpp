// Captures what this process writes to file descriptor 2.
#include "tests/harness/run.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace kelv::testing {

// Sends descriptor 2 to a temporary file until Finish() restores it and returns the text; a later
// call, such as the destructor's, returns an empty string.
StderrCapture::StderrCapture() {
  std::fflush(stderr);
  std::cerr.flush();
  file_ = std::tmpfile();
  saved_ = dup(2);
  if (file_ && saved_ >= 0) dup2(fileno(file_), 2);
}

StderrCapture::~StderrCapture() { Finish(); }

std::string StderrCapture::Finish() {
  if (!file_) return "";
  // Buffered text must reach the temporary file before descriptor 2 is switched back.
  std::fflush(stderr);
  std::cerr.flush();
  if (saved_ >= 0) {
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
  }
  std::string text;
  std::rewind(file_);
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) text.append(buffer, n);
  std::fclose(file_);
  file_ = nullptr;
  return text;
}

}  // namespace kelv::testing
