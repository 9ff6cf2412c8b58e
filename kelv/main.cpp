// The kelv executable: one command line run with the process's streams.
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "cmd/root.h"
#include "kelv/userVariable.h"

namespace {

// Address space held back (never touched, so it costs no memory) for the unwinding once
// memory runs out: freeing a large decoded tree allocates too, and a failure there, in a
// destructor, would abort the run instead of ending it with Execute's message.
void* unwindingReserve = nullptr;

void onOutOfMemory() {
  std::free(unwindingReserve);
  unwindingReserve = nullptr;
  throw std::bad_alloc();
}

}  // namespace

int main(int argc, char** argv) {
  kelv::RestoreUserVariable();
  // A write past the file-size limit then fails with EFBIG, which the writer reports and
  // cleans up after, instead of the signal ending the process with a lock left behind.
  signal(SIGXFSZ, SIG_IGN);
  unwindingReserve = std::malloc(size_t{64} << 20);
  std::set_new_handler(onOutOfMemory);
  // Decoding a large answer makes millions of small allocations; with the allocator's fast
  // bins every large allocation or free first sweeps them all back together, which took a
  // fifth of the time of a long listing.
  mallopt(M_MXFAST, 0);
  kelv::cli::IO io{std::cin, std::cout,      std::cerr,     isatty(0) == 1,
                   0,        isatty(1) == 1, isatty(2) == 1};
  const int status = kelv::cmd::Execute(std::vector<std::string>(argv, argv + argc), io);
  // Everything the run made is released or closed by now; what is left are the static
  // objects of the libraries (the logger's flags, the locale's facets, the event loop's
  // services), whose destructors would only touch code and data that the run never used.
  // The streams are flushed and the process ends without them.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  _exit(status);
}
