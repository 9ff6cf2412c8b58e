// The kelv executable: one command line run with the process's streams.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cmd/root.h"

int main(int argc, char** argv) {
  kelv::cli::IO io{std::cin, std::cout, std::cerr, isatty(0) == 1, 0};
  return kelv::cmd::Execute(std::vector<std::string>(argv, argv + argc), io);
}
