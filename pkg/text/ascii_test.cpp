/*
 * Checks the ASCII helpers at the edges of their ranges, where a wrong bound would show: bytes
 * just outside the letters and digits must stay unchanged, compare as different or be refused.
 */
#include "pkg/text/ascii.h"

#include <gtest/gtest.h>

namespace kelv::text {
namespace {

TEST(Ascii, FoldsTheCaseOfAToZOnly) {
  EXPECT_EQ(lower("Content-TYPE @[`{ 09"), "content-type @[`{ 09");
  // Bytes past ASCII are not letters here, whatever a locale would say.
  EXPECT_EQ(lower("\xc3\x89t\xc9"), "\xc3\x89t\xc9");
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // '@' and '`', like '[' and '{', lie 32 apart just as 'A' and 'a' do, so folding without the
  // range check would make them equal.
  const Case cases[] = {
      {"Authorization", "authorization", true},
      {"HTTPS", "https", true},
      {"Accept", "Accepts", false},
      {"@", "`", false},  // 0x40 and 0x60
      {"[", "{", false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " ~ " + c.b);
    EXPECT_EQ(sameName(c.a, c.b), c.same);
  }
}

TEST(Ascii, ReadsDigitsAndHexadecimalDigits) {
  EXPECT_EQ(hexValue('0'), 0);
  EXPECT_EQ(hexValue('9'), 9);
  EXPECT_EQ(hexValue('a'), 10);
  EXPECT_EQ(hexValue('F'), 15);
  for (char c : {'g', 'G', '/', ':', '@', '`', ' ', '\xff'}) {
    SCOPED_TRACE(c);
    EXPECT_EQ(hexValue(c), -1);
    EXPECT_FALSE(isHex(c));
  }
  EXPECT_TRUE(isDigit('0') && isDigit('9'));
  EXPECT_FALSE(isDigit('a') || isDigit('/') || isDigit(':'));
}

}  // namespace
}  // namespace kelv::text
