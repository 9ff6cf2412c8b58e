// Suggestions for a mistyped command word: near names by edit distance, and names it begins.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "pkg/cli/cli.h"
#include "pkg/cli/internal.h"
#include "pkg/text/ascii.h"

namespace kelv::cli {
namespace {

// The limit is inclusive: a name exactly two edits away is still suggested.
constexpr std::size_t kSuggestionDistance = 2;

using text::lower;

}  // namespace

namespace internal {

// Keeps a single row of the distance table. While row i is being filled, entries left of j already
// belong to row i and the others still to row i - 1, so diagonal must save the upper-left value
// before it is overwritten. Letter case costs nothing. "gte" against "get" gives 2, since a swap
// counts as two edits.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  const std::string s = lower(a);
  const std::string t = lower(b);
  std::vector<std::size_t> row(t.size() + 1);
  for (std::size_t j = 0; j <= t.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= s.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= t.size(); ++j) {
      const std::size_t above = row[j];
      const std::size_t substitute = diagonal + (s[i - 1] == t[j - 1] ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, substitute});
      diagonal = above;
    }
  }
  return row[t.size()];
}

}  // namespace internal

std::vector<std::string> Command::SuggestionsFor(const std::string& typed) const {
  std::vector<std::string> found;
  const std::string prefix = lower(typed);
  for (const Command* child : sortedChildren()) {
    if (!child->IsAvailableCommand()) continue;
    const std::string name = child->Name();
    // An empty typed text is a prefix of every name, so it suggests every available child.
    if (internal::EditDistance(typed, name) <= kSuggestionDistance ||
        lower(name).rfind(prefix, 0) == 0) {
      found.push_back(name);
    }
  }
  return found;
}

}  // namespace kelv::cli
