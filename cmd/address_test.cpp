// Tests of the address checks: each text and the whole message it gets, or none.
#include "cmd/address.h"

#include <gtest/gtest.h>

#include <string>

namespace kelv::cmd {
namespace {

struct Case {
  std::string text;
  std::string message;  // after "Error: <text> "; empty when the text passes
};

void expectChecked(Err (*check)(const std::string&), const Case& c) {
  SCOPED_TRACE(c.text);
  const Err err = check(c.text);
  if (c.message.empty()) {
    EXPECT_EQ(err, nullptr) << err->Text();
  } else {
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->Text(), "Error: " + c.text + " " + c.message);
  }
}

TEST(ValidateURL, TakesHttpAndHttpsAddressesWithAHost) {
  const std::string invalid = "is not a valid URL";
  const std::string scheme = "must begin with http:// or https://";
  const std::string complete = "must be a complete URL";
  const Case cases[] = {
      {"http://example.com", ""},
      {"https://api.example.io/", ""},
      {"https://127.0.0.1:8080/path?query=1#part", ""},
      {"http://[::1]:9", ""},
      {"http://[::1]/", ""},
      {"http://user:secret@example.com", ""},
      {"http://exa%41mple.com", ""},  // an escape in the host
      {"http://b\xc3\xbc"
       "cher.example",
       ""},                            // bytes beyond ASCII in the host
      {"http://example.com:", ""},     // an empty port
      {"http://example.com/a b", ""},  // the path is not checked byte by byte
      {"http://exa/mple{.com", ""},    // "/" ends the host
      // Without the two schemes, written in lower case.
      {"example.com", scheme},
      {"", scheme},
      {"/just/a/path", scheme},
      {"ftp://example.com", scheme},
      {"HTTPS://example.com", scheme},
      {"Http://example.com", scheme},
      {"localhost:8080", scheme},  // reads as the scheme "localhost"
      {"mailto:ann@example.io", scheme},
      {"https+x://example.com", scheme},
      // A scheme without a host.
      {"https://", complete},
      {"http://", complete},
      {"https:example.com", complete},
      {"http:", complete},
      {"http:///path", complete},
      {"http://?q=1", complete},
      {"http://user@", complete},
      // No URL at all.
      {":8080", invalid},
      {"127.0.0.1:8080", invalid},  // a colon in the first segment of a path
      {"http://example.com:80x", invalid},
      {"http://example.com:-1", invalid},
      {"http://exa%zzmple.com", invalid},
      {"http://example.com/%zz", invalid},
      {"http://example.com/a%2", invalid},
      {"http://example.com#%", invalid},
      {"http://exa{mple.com", invalid},
      {"http://exa mple.com", invalid},
      {"http://[::1", invalid},
      {"http://[::1]x", invalid},
      {"http://example.com/\x01", invalid},
      {"http://example.com/\x7f", invalid},
      {"http://example.com\t", invalid},
  };
  for (const Case& c : cases) expectChecked(validateURL, c);
}

TEST(ValidateEmail, TakesAddressesOfThePatternUnder255Bytes) {
  const std::string invalid = "is not a valid email address";
  const std::string label63(63, 'b');
  const std::string email254 = std::string(187, 'a') + "@" + label63 + ".io";
  const std::string email255 = std::string(255 - 6, 'a') + "@ex.io";
  ASSERT_EQ(email254.size(), 254u);
  ASSERT_EQ(email255.size(), 255u);
  const Case cases[] = {
      {"ann@example.io", ""},
      {"a.b+c@x-y.example", ""},
      {"a&b=c+d#e%25f%g'h{i|j}~k/l?m!n$o*p^q`r@example.io", ""},
      {"ann@localhost", ""},
      {"ann@7.io", ""},
      {"ann@" + label63 + ".io", ""},
      {email254, ""},
      {email255, invalid},  // the pattern matches, the length does not
      {"ann", invalid},
      {"ann@", invalid},
      {"@example.io", invalid},
      {"ann@@example.io", invalid},
      {"ann@" + label63 + "b.io", invalid},
      {"ann@-example.io", invalid},
      {"ann@example-.io", invalid},
      {"ann@.example.io", invalid},
      {"ann@example..io", invalid},
      {"ann@example.io.", invalid},
      {"ann@exa_mple.io", invalid},
      {"ann smith@example.io", invalid},
      {"ann@example.io\n", invalid},
      {"\xc3\xa4nn@example.io", invalid},
      {"ann(x)@example.io", invalid},
      {"", invalid},
  };
  for (const Case& c : cases) expectChecked(validateEmail, c);
}

}  // namespace
}  // namespace kelv::cmd
