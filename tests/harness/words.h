// The words of a command line in a test's texts (a SCOPED_TRACE, a failure message).
// Header only: any test may include it, whatever it links.
#pragma once

#include <string>
#include <vector>

namespace kelv::testing {

// `words` joined by single spaces; "" for none:
//   SCOPED_TRACE("kelv " + testing::Joined(c.args));
inline std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

}  // namespace kelv::testing
