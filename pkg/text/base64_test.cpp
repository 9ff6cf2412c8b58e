/*
 * Runs tables of texts through the encoder and decoder. Valid pairs are checked in both
 * directions, so the two functions must agree with the table and not merely with each other.
 * Malformed texts must fail with the exact offset in the message, which pins down which character
 * gets the blame.
 */
#include "pkg/text/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace kelv::text {
namespace {

TEST(Base64, EncodesWithPaddingAndDecodesBack) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // The prefixes of "foobar" go twice through each padding length; the last row brings in NUL,
  // high bytes and both '+' and '/'.
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\x00\xff\xfe\x3e\x3f", 5), "AP/+Pj8="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(encodeBase64(c.bytes), c.text);
    Bytes decoded = decodeBase64(c.text);
    ASSERT_EQ(decoded.err, nullptr) << decoded.err->Text();
    EXPECT_EQ(decoded.bytes, c.bytes);
  }
}

TEST(Base64, RejectsWhatIsNotPaddedStandardBase64) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"Zg", "illegal base64 data at input byte 0"},     // truncated group
      {"Zm9vY", "illegal base64 data at input byte 4"},  // truncated last group
      {"Zg=", "illegal base64 data at input byte 3"},    // one '=' of two
      {"Z===", "illegal base64 data at input byte 1"},   // padding too early
      {"====", "illegal base64 data at input byte 0"},
      {"Zg==Zg==", "illegal base64 data at input byte 4"},  // data after the padding
      {"Zm8=x", "illegal base64 data at input byte 4"},
      {"Zg=a", "illegal base64 data at input byte 3"},
      {"Zm9v Yg==", "illegal base64 data at input byte 4"},
      {"Zm9v\nYg==", "illegal base64 data at input byte 4"},
      {"Zm-v", "illegal base64 data at input byte 2"},  // URL alphabet
      {"Zm_v", "illegal base64 data at input byte 2"},
      {"Zm9v!", "illegal base64 data at input byte 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Bytes decoded = decodeBase64(c.text);
    ASSERT_NE(decoded.err, nullptr);
    EXPECT_EQ(decoded.err->Text(), c.error);
    // Groups decoded before the fault are not handed out: "Zm9v!" has already yielded "foo" when
    // it fails.
    EXPECT_EQ(decoded.bytes, "");
  }
}

}  // namespace
}  // namespace kelv::text
