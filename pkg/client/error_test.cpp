/*
 * Pins down the exact text of coded errors and what unwrapping them returns. The cases mix plain
 * failures, made with the qualified kelv::NewError, with coded ones from the unqualified NewError,
 * because unwrapping a batch and AsError treat the two differently. Texts are compared whole, so a
 * changed separator or order fails here.
 */
#include "pkg/client/error.h"

#include <gtest/gtest.h>

namespace kelv::client {
namespace {

TEST(Error, TextJoinsCodeMessageAndCause) {
  struct Case {
    const char* name;
    ErrorPtr err;
    std::string text;
  };
  // "coded cause" shows the recursion: each level adds its own "caused by: " line, while "several
  // causes" has one such prefix and then a bare newline between texts.
  const Case cases[] = {
      {"no cause", NewError(kErrorHTTP, "404 Not Found: gone"), "ErrorHTTP: 404 Not Found: gone"},
      {"plain cause", NewError(kErrorHTTP, "404 Not Found: gone", kelv::NewError("EOF")),
       "ErrorHTTP: 404 Not Found: gone\ncaused by: EOF"},
      {"coded cause",
       NewError(kErrorInternal, "Something goes wrong",
                NewError(kErrorHTTP, "HTTP GET request u", kelv::NewError("refused"))),
       "ErrorInternal: Something goes wrong\ncaused by: ErrorHTTP: HTTP GET request u\n"
       "caused by: refused"},
      {"several causes", NewBatchError("C", "m", {kelv::NewError("one"), kelv::NewError("two")}),
       "C: m\ncaused by: one\ntwo"},
      {"empty batch", NewBatchError("C", "m", {}), "C: m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.err->Text(), c.text);
  }
}

TEST(Error, OrigErrGivesTheCauseItselfOrABatch) {
  ErrorPtr none = NewError(kErrorHTTP, "m");
  EXPECT_EQ(none->OrigErr(), nullptr);
  EXPECT_EQ(none->Code(), "ErrorHTTP");
  EXPECT_EQ(none->Message(), "m");

  Err eof = kelv::NewError("EOF");
  // Shared pointers compare by address, so this holds only if the very same cause comes back,
  // neither copied nor wrapped.
  EXPECT_EQ(NewError(kErrorHTTP, "m", eof)->OrigErr(), eof);

  // Several plain causes: one batch of all of them.
  Err a = kelv::NewError("a"), b = kelv::NewError("b");
  Err plainBatch = NewBatchError("X", "m", {a, b})->OrigErr();
  // OrigErr() returns a plain Err, so reaching OrigErrs() takes a cast.
  const auto* batch = dynamic_cast<const BatchedErrors*>(plainBatch.get());
  ASSERT_NE(batch, nullptr);
  EXPECT_EQ(batch->Code(), "BatchedErrors");
  EXPECT_EQ(batch->Message(), "multiple errors occurred");
  // The vectors compare element by element by address, in order.
  EXPECT_EQ(batch->OrigErrs(), (std::vector<Err>{a, b}));
  EXPECT_EQ(plainBatch->Text(), "BatchedErrors: multiple errors occurred\ncaused by: a\nb");

  // A coded first cause lends its code and message to a batch of the rest.
  Err coded = NewError("First", "first message");
  // The outer "X" and "m" appear nowhere in the result: coded supplies the code and message, and
  // only a and b stay as causes.
  Err codedBatch = NewBatchError("X", "m", {coded, a, b})->OrigErr();
  EXPECT_EQ(codedBatch->Text(), "First: first message\ncaused by: a\nb");
  const Error* asError = AsError(codedBatch);
  ASSERT_NE(asError, nullptr);
  EXPECT_EQ(asError->Code(), "First");
}

TEST(Error, SprintErrorAddsExtraThenCause) {
  EXPECT_EQ(SprintError("C", "m", "", nullptr), "C: m");
  EXPECT_EQ(SprintError("C", "m", "x", nullptr), "C: m\n\tx");
  // The extra text comes before the cause, each on a line of its own.
  EXPECT_EQ(SprintError("C", "m", "x", kelv::NewError("why")), "C: m\n\tx\ncaused by: why");
}

TEST(Error, AsErrorTellsCodedFromPlain) {
  EXPECT_EQ(AsError(nullptr), nullptr);
  EXPECT_EQ(AsError(kelv::NewError("plain")), nullptr);
  Err coded = NewError(kErrorInternal, "m");
  // Stops the test here on null, since the next line dereferences the result.
  ASSERT_NE(AsError(coded), nullptr);
  EXPECT_EQ(AsError(coded)->Code(), "ErrorInternal");
}

}  // namespace
}  // namespace kelv::client
