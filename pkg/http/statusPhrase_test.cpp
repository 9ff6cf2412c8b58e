/*
 * Checks statusPhrase against a table of codes, comparing the exact wording.
 */
#include "pkg/http/statusPhrase.h"

#include <gtest/gtest.h>

namespace kelv::http {
namespace {

TEST(StatusPhrase, StandardPhrasesAndNoneForUnknownCodes) {
  struct Case {
    int code;
    std::string phrase;
  };
  // The wording matters for codes such as 413, 414 and 416, which also go by other phrases
  // elsewhere. The empty ones include gaps between known codes (306, 418), the edges of a class
  // (199, 599) and numbers that are no status at all, such as -404 and 2000, which must give ""
  // too.
  const Case cases[] = {
      {100, "Continue"},
      {200, "OK"},
      {201, "Created"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {302, "Found"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {404, "Not Found"},
      {407, "Proxy Authentication Required"},
      {413, "Request Entity Too Large"},
      {414, "Request URI Too Long"},
      {416, "Requested Range Not Satisfiable"},
      {422, "Unprocessable Entity"},
      {429, "Too Many Requests"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {503, "Service Unavailable"},
      {505, "HTTP Version Not Supported"},
      {511, "Network Authentication Required"},
      {0, ""},
      {-404, ""},
      {199, ""},
      {306, ""},
      {418, ""},
      {599, ""},
      {2000, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(statusPhrase(c.code), c.phrase);
  }
}

}  // namespace
}  // namespace kelv::http
