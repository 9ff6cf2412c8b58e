// The command reference made from a command tree: one page per command, written as a
// manual page (roff, man(7) macros) or as Markdown, from the same content.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "pkg/cli/cli.h"
#include "pkg/errors/errors.h"

namespace kelv::docgen {

// Text of a command that its help does not carry: a paragraph or more for the description
// (blank lines separate paragraphs) and examples.
struct Example {
  std::string caption;  // one sentence, shown above the command line
  std::string command;  // one or more lines as typed
};
struct Notes {
  std::string description;
  std::vector<Example> examples;
};
// Notes by command path ("kelv catalogs get").
using NotesTable = std::map<std::string, Notes>;

// A page: the file name without its suffix ("kelv-catalogs-get") and its text.
struct Page {
  std::string name;
  std::string text;
};

enum class Format { Man, Markdown };

// The commands that get a page, in tree order: the root, every command that the help lists
// (not the built-in help) and the hidden commands a user runs; a hidden command whose name
// starts with "__" is the shell scripts' own and gets none.
std::vector<cli::Command*> DocumentedCommands(cli::Command& root);

// The pages of every documented command. `version` goes into the manual page's header
// only. Fails with "no examples for \"kelv x\" in the notes" when a documented command has
// no examples, so that a new command cannot go without them.
struct Pages {
  std::vector<Page> pages;
  Err err;
};
Pages RenderPages(cli::Command& root, const NotesTable& notes, Format format,
                  const std::string& version);

// The notes of kelv's own commands (notes.cpp).
const NotesTable& KelvNotes();

// Text escaped for a roff text line: backslashes, hyphens as \-, and a leading '.' or '\''
// that would make the line a request. Exposed for its tests.
std::string RoffEscape(const std::string& text);

}  // namespace kelv::docgen
