/*
 * Checks BuildTree on its own, without going through Parse. Well-formed texts must give the same
 * dump as the helper's reference tree, and nesting past kMaxDepth must be reported through the
 * flags rather than thrown. Malformed or overflowing texts must throw the library's concrete
 * exception types.
 */
#include "pkg/json/treeBuilder.h"

#include <string>

#include <gtest/gtest.h>

#include "pkg/json/encode.h"
#include "pkg/json/parse.h"
#include "pkg/json/json_testutil.h"

namespace kelv::json::internal {
namespace {

using jsontest::LibraryTree;
using jsontest::NestedLists;

// Numbers that underflow are what sends a well-formed text down this path in Parse, so
// most of these hold one.
TEST(BuildTree, BuildsTheLibrarysTreeWithEveryNumberADouble) {
  // The two long integers lie just outside the 64-bit ranges, so they arrive as floats, unlike 0
  // and -7. In the last text the second "a" replaces the first object whole, leaving only "y".
  const std::string texts[] = {
      "1e-400",
      R"("text")",
      "[]",
      "{}",
      R"([-2e-330, 0, -7, 2.5, 18446744073709551616, -9223372036854775809, true, false, null])",
      R"({"b": [1, {"c": null}], "a": 1e-400, "a": [true, "x\u00e9"]})",
      R"({"a": [1, 2], "a": 0, "z": {"k": {"k": [[], {}, [1e-400]]}}})",
      R"({"a": {"x": 1}, "a": {"y": 2}})",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const BuiltTree tree = BuildTree(text);
    EXPECT_TRUE(tree.complete);
    EXPECT_FALSE(tree.tooDeep);
    // dump() tells 3 from 3.0, which == does not.
    EXPECT_EQ(tree.value.dump(), LibraryTree(text).dump());
  }
}

TEST(BuildTree, StopsWhereNestingGoesBeyondTheLimit) {
  const BuiltTree atLimit = BuildTree(NestedLists(kMaxDepth));
  EXPECT_TRUE(atLimit.complete);
  EXPECT_FALSE(atLimit.tooDeep);
  EXPECT_EQ(Encode(atLimit.value), NestedLists(kMaxDepth));

  // The object is level kMaxDepth + 1, so this shows that objects count towards the limit as lists
  // do.
  const std::string objects =
      std::string(kMaxDepth, '[') + R"({"k":1e-400})" + std::string(kMaxDepth, ']');
  for (const std::string& text : {NestedLists(kMaxDepth + 1), objects}) {
    const BuiltTree beyond = BuildTree(text);
    EXPECT_FALSE(beyond.complete);
    EXPECT_TRUE(beyond.tooDeep);
  }
}

TEST(BuildTree, RaisesTheLibrarysOwnErrorTypes) {
  for (const std::string text : {"[1,", R"({"a"x)", "[1] 2", "\"a\xFF\"", "[1e-400"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(BuildTree(text), nlohmann::json::parse_error);
  }
  // Underflow is accepted, so in the second text only -1e999 raises.
  for (const std::string text : {"1e999", "[1e-400, -1e999]"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(BuildTree(text), nlohmann::json::out_of_range);
  }
}

// Why Parse looks for a NUL byte itself.
TEST(BuildTree, StopsReadingAtANulByte) {
  // The explicit length 11 keeps the bytes after the NUL; without it the string would end at "[1]"
  // and prove nothing.
  const BuiltTree tree = BuildTree(std::string("[1]\0garbage", 11));
  EXPECT_TRUE(tree.complete);
  EXPECT_EQ(Encode(tree.value), "[1]");
}

}  // namespace
}  // namespace kelv::json::internal
