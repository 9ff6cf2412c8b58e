/*
 * Checks decoding against a table of sequences, then repair of whole strings, then encoding at
 * each length. The ill-formed rows pin down that a failed decode consumes one byte, which the
 * repair test relies on when it expects one replacement per offending byte.
 */
#include "pkg/text/utf8.h"

#include <string>

#include <gtest/gtest.h>

namespace kelv::text {
namespace {

TEST(DecodeRune, AcceptsWellFormedAndRejectsIllFormedSequences) {
  struct Case {
    const char* name;
    std::string bytes;
    char32_t value;
    std::size_t size;
    bool valid;
  };
  // Boundary rows break one rule each: E0 needs a second byte of at least A0, ED at most 9F, and
  // F4 at most 8F.
  const Case cases[] = {
      {"ascii", "A", U'A', 1, true},
      {"two bytes", "\xC3\xA9", U'é', 2, true},
      {"three bytes", "\xE2\x82\xAC", U'€', 3, true},
      {"four bytes", "\xF0\x9F\x98\x80", U'\U0001F600', 4, true},
      {"highest code point", "\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4, true},
      {"stray continuation", "\x80", 0xFFFD, 1, false},
      {"overlong two bytes", "\xC0\xAF", 0xFFFD, 1, false},
      {"overlong three bytes", "\xE0\x80\xAF", 0xFFFD, 1, false},
      {"overlong four bytes", "\xF0\x80\x80\xAF", 0xFFFD, 1, false},
      {"surrogate", "\xED\xA0\x80", 0xFFFD, 1, false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0xFFFD, 1, false},
      {"lead byte F5", "\xF5\x80\x80\x80", 0xFFFD, 1, false},
      {"truncated", "\xE2\x82", 0xFFFD, 1, false},
      {"bad third byte", "\xE2\x82(", 0xFFFD, 1, false},
  };
  for (const Case& c : cases) {
    // Names the table row in a failure message.
    SCOPED_TRACE(c.name);
    const Rune rune = DecodeRune(c.bytes, 0);
    EXPECT_EQ(rune.value, c.value);
    EXPECT_EQ(rune.size, c.size);
    EXPECT_EQ(rune.valid, c.valid);
  }
}

TEST(ValidUTF8, ReplacesEachOffendingByteAndKeepsTheRest) {
  EXPECT_EQ(ValidUTF8("héllo €"), "héllo €");
  // The literal is split because a hex escape would otherwise take the b as another digit.
  EXPECT_EQ(ValidUTF8("a\xFF"
                      "b"),
            "a\xEF\xBF\xBD"
            "b");
  // A truncated sequence is two offending bytes, and the byte after it is kept.
  EXPECT_EQ(ValidUTF8("\xE2\x82"
                      "x"),
            "\xEF\xBF\xBD\xEF\xBF\xBD"
            "x");
  EXPECT_EQ(ValidUTF8(""), "");
}

TEST(AppendRune, WritesEachLength) {
  std::string out;
  // One code point per branch, 1 + 2 + 3 + 4 = 10 bytes in all.
  for (char32_t rune : {U'A', U'é', U'€', U'\U0001F600'}) AppendRune(out, rune);
  EXPECT_EQ(out, "Aé€\U0001F600");
}

}  // namespace
}  // namespace kelv::text
