// The shell scripts that `kelv completion` prints. Each asks `kelv __complete -- WORDS...`
// (the program as typed on the line) for the candidates of the word under the cursor and
// reads its answer: a candidate a line (a tab and a description after the word, shown by
// zsh and fish), then ":<directive>" (cli::Directive: 0 the candidates, or the shell's file
// completion when there are none; 4 the candidates only; 8 file names).
#pragma once

#include <string_view>

namespace kelv::cmd {

// The script for `shell` ("bash", "zsh" or "fish"); empty for any other name.
std::string_view completionScript(std::string_view shell);

}  // namespace kelv::cmd
