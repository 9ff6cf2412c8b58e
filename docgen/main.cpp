// kelv-docgen: writes the command reference of kelv's command tree into a directory, as
// manual pages (NAME.1) or Markdown (NAME.md). Run by the build; not installed.
//
// Usage: kelv-docgen man|markdown VERSION DIRECTORY. Files of the same suffix that the tree
// no longer has a page for are removed. Exit status 0, or 1 with a message.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>

#include "cmd/root.h"
#include "docgen/reference.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 4 || (std::string(argv[1]) != "man" && std::string(argv[1]) != "markdown")) {
    std::cerr << "usage: kelv-docgen man|markdown VERSION DIRECTORY\n";
    return 1;
  }
  const bool man = std::string(argv[1]) == "man";
  const std::string suffix = man ? ".1" : ".md";
  const fs::path dir = argv[3];
  // The defaults of the global options are read from the environment when the tree is
  // built: the reference shows the build's own.
  for (const char* name :
       {"URL", "TOKEN", "KELVORA_URL", "KELVORA_TOKEN", "KELVORA_INSECURE_CONNECTION"}) {
    unsetenv(name);
  }
  auto root = kelv::cmd::NewRootCommand();
  const kelv::docgen::Pages pages = kelv::docgen::RenderPages(
      *root, kelv::docgen::KelvNotes(),
      man ? kelv::docgen::Format::Man : kelv::docgen::Format::Markdown, argv[2]);
  if (pages.err) {
    std::cerr << "kelv-docgen: " << pages.err->Text() << "\n";
    return 1;
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::set<std::string> written;
  for (const kelv::docgen::Page& page : pages.pages) {
    const fs::path file = dir / (page.name + suffix);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << page.text;
    out.close();
    if (!out) {
      std::cerr << "kelv-docgen: cannot write " << file.string() << "\n";
      return 1;
    }
    written.insert(file.filename().string());
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("kelv", 0) == 0 && entry.path().extension() == suffix && !written.count(name)) {
      fs::remove(entry.path(), ec);
    }
  }
  return 0;
}
