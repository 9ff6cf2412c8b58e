/*
 * Builds case folding and caseless comparison of whole strings on lowerByte.
 */
#include "pkg/text/ascii.h"

#include <algorithm>

namespace kelv::text {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lowerByte);
  return out;
}

bool sameName(std::string_view a, std::string_view b) {
  // Sizes first: std::equal would read past a shorter b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lowerByte(x) == lowerByte(y);
         });
}

}  // namespace kelv::text
