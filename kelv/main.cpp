// The kelv executable: one command line run with the process's streams.
#include <malloc.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cmd/root.h"

int main(int argc, char** argv) {
  // Decoding a large answer makes millions of small allocations; with the allocator's fast
  // bins every large allocation or free first sweeps them all back together, which took a
  // fifth of the time of a long listing.
  mallopt(M_MXFAST, 0);
  kelv::cli::IO io{std::cin, std::cout, std::cerr, isatty(0) == 1, 0};
  return kelv::cmd::Execute(std::vector<std::string>(argv, argv + argc), io);
}
