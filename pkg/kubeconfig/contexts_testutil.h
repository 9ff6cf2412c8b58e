// Checks the one-pass reading of a kubeconfig text's contexts against the whole reader.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "pkg/kubeconfig/contexts.h"
#include "pkg/kubeconfig/kubeconfig.h"

namespace kelv::kubeconfig::testing {

inline std::string errorText(const Err& err) { return err ? err->Text() : "<no error>"; }

// What Parse gives of the text, as ParseContexts gives it.
inline ContextsResult contextsOfParse(std::string_view text) {
  ReadResult whole = Parse(text);
  ContextsResult expected{whole.config.CurrentContext, {}, whole.err};
  for (const ContextWithName& context : whole.config.Contexts) {
    expected.Contexts.push_back(
        {context.Name, context.Details.Cluster, context.Details.User, context.Details.Namespace});
  }
  return expected;
}

inline void expectSameContexts(const ContextsResult& got, const ContextsResult& expected) {
  EXPECT_EQ(errorText(got.err), errorText(expected.err));
  EXPECT_EQ(got.CurrentContext, expected.CurrentContext);
  EXPECT_EQ(got.Contexts, expected.Contexts);
}

// ParseContexts gives what Parse gives, failures included, and so does the one pass by
// itself wherever it reads the text. Returns whether it did.
inline bool expectContextsAsParseReadsThem(std::string_view text) {
  const ContextsResult expected = contextsOfParse(text);
  expectSameContexts(ParseContexts(text), expected);
  const std::optional<ContextsResult> onePass = internal::readContextsInOnePass(text);
  if (!onePass) return false;
  EXPECT_EQ(expected.err, nullptr) << "the one pass accepts a text that Parse refuses";
  expectSameContexts(*onePass, expected);
  return true;
}

}  // namespace kelv::kubeconfig::testing
