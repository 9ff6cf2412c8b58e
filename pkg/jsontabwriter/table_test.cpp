/*
 * Pins down the exact text the table writer sends to a stream, padding and line breaks included,
 * and the errors it returns for an incomplete setup. JSON text is decoded into a vector of rows,
 * the writer is configured through chained calls, and the result is read from a string stream
 * after Write, or after Finish when rows are handed over one by one. The writer refers to the
 * caller's vector instead of copying it, so each test keeps its rows in a named variable that
 * outlives the writer.
 */
#include "pkg/jsontabwriter/table.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pkg/json/json.h"
#include "pkg/jsontabwriter/format.h"

namespace kelv::jsontabwriter {
namespace {

// The rows of a JSON list text, decoded as the client decodes responses.
std::vector<json::JSONObject> rows(const char* text) {
  json::ParseResult parsed = json::Parse(text);
  // A non-fatal check: a bad literal fails the test and shows its text, but the caller still gets
  // a vector back.
  EXPECT_EQ(parsed.err, nullptr) << text;
  std::vector<json::JSONObject> result;
  for (const json::JSONValue& row : parsed.value) result.push_back(row);
  return result;
}

TEST(JSONTabWriter, EmptyFormIsTheHeadersAndDashes) {
  const std::vector<json::JSONObject> none;
  // An empty vector and no Data call at all must give the same text, so a missing row source is
  // not an error.
  for (bool withData : {false, true}) {
    SCOPED_TRACE(withData ? "empty rows" : "no rows given");
    std::ostringstream out;
    auto table = NewWriter(out);
    table->Headers({"Name", "State"}).Fields({"name", "state"});
    if (withData) table->Data(none);
    EXPECT_EQ(table->Write(), nullptr);
    EXPECT_EQ(out.str(), "\nName    State    \n----    -----    \n");
  }
}

TEST(JSONTabWriter, PadsEveryCellToItsColumn) {
  const auto data = rows(R"([{"name": "a", "state": "ready"}, {"name": "bb"}])");
  std::ostringstream out;
  // The temporary that NewWriter returns lives until the end of the full expression, so the whole
  // chain, Write included, runs before it is destroyed.
  Err err = NewWriter(out)->Headers({"Name", "State"}).Fields({"name", "state"}).Data(data).Write();
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(out.str(),
            "\n"
            "Name    State    \n"
            "----    -----    \n"
            "a       ready    \n"
            "bb               \n");
}

TEST(JSONTabWriter, DashesCountBytesAndIndentIsFourSpaces) {
  const auto data = rows(R"([{"m": "1Gi", "g": "x"}])");
  std::ostringstream out;
  NewWriter(out)
      ->Headers({"Memory Usage", "Größe"})
      .Fields({"m", "g"})
      .Indent(1)
      .Data(data)
      .Write();
  // In UTF-8 "Größe" has 5 code points but 7 bytes, so it gets 7 dashes. Those dashes are then the
  // widest cell: 7 plus 4 of padding makes the column 11 wide, and the header is followed by 6
  // spaces.
  EXPECT_EQ(out.str(),
            "\n"
            "    Memory Usage    Größe      \n"
            "    ------------    -------    \n"
            "    1Gi             x          \n");
}

TEST(JSONTabWriter, CellsWithoutFormatterShowTheDefaultTextForm) {
  struct Case {
    const char* row;
    std::string out;
  };
  // The number 1000000 takes the exponent form while 3 stays plain, and the mapping's members come
  // out in key order, not in the order written. A null value, a missing member and a row that is
  // no object all leave the cell blank, yet it is still padded to the column.
  const Case cases[] = {
      {R"({"v": 1000000})", "\nV        \n-        \n1e+06    \n"},
      {R"({"v": 3})", "\nV    \n-    \n3    \n"},
      {R"({"v": "text"})", "\nV       \n-       \ntext    \n"},
      {R"({"v": true})", "\nV       \n-       \ntrue    \n"},
      {R"({"v": [1, "a"]})", "\nV        \n-        \n[1 a]    \n"},
      {R"({"v": {"b": 1, "a": "x"}})", "\nV               \n-               \nmap[a:x b:1]    \n"},
      {R"({"v": null})", "\nV    \n-    \n     \n"},
      {R"({"other": 1})", "\nV    \n-    \n     \n"},
      {R"(5)", "\nV    \n-    \n     \n"},  // not an object: no members
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    // Each case holds a single row, so it is wrapped in brackets to make the list that rows
    // expects.
    const auto data = rows((std::string("[") + c.row + "]").c_str());
    std::ostringstream out;
    NewWriter(out)->Headers({"V"}).Fields({"v"}).Data(data).Write();
    EXPECT_EQ(out.str(), c.out);
  }
}

TEST(JSONTabWriter, FormatterSeesEveryValueAbsentOnesIncluded) {
  const auto data = rows(R"([{"name": "a", "cpu": 99.5}, {"name": "b"}, {"name": "c", "cpu": null},
                            {"name": "d", "cpu": 1000000}])");
  std::ostringstream out;
  NewWriter(out)
      ->Headers({"Name", "CPU Usage"})
      .Fields({"name", "cpu"})
      .Formatter(CountFormatter, {"cpu"})
      .Formatter(PercentFormatter, {"cpu", "notAField"})  // replaces the first
      .Data(data)
      .Write();
  // Rows b (no cpu member) and c (cpu null) both show "--", so the formatter's result is used even
  // where there is no value. The longest cell, "1000000.00%", has 11 characters, which makes the
  // column 15 wide. Naming a field the table does not have changes nothing.
  EXPECT_EQ(out.str(),
            "\n"
            "Name    CPU Usage      \n"
            "----    ---------      \n"
            "a       99.50%         \n"
            "b       --             \n"
            "c       --             \n"
            "d       1000000.00%    \n");
}

TEST(JSONTabWriter, TabsAndLineBreaksInCellsArePrintedUnchanged) {
  const auto data = rows(R"([{"a": "x\ty", "b": "z"}, {"a": "p\nq", "b": "r"}])");
  std::ostringstream out;
  NewWriter(out)->Headers({"A", "B"}).Fields({"a", "b"}).Data(data).Write();
  // The tab inside "x\ty" ends a cell early, so that row has three cells and z lands beyond the
  // headers. The break inside "p\nq" ends the line after p, which stays unpadded, and q starts the
  // next line in the first column.
  EXPECT_EQ(out.str(),
            "\n"
            "A    B    \n"
            "-    -    \n"
            "x    y    z    \n"
            "p\n"
            "q    r    \n");
}

TEST(JSONTabWriter, InvalidSetupIsReportedAndPrintsNothing) {
  struct Case {
    std::vector<std::string> headers;
    std::vector<std::string> fields;
    std::string err;
  };
  // The order of the checks shows in the second case: with both lists empty, the headers are the
  // ones reported. A mismatch is caught whether there are too many fields or too few.
  const Case cases[] = {
      {{}, {"a"}, "Headers are required"},
      {{}, {}, "Headers are required"},
      {{"A"}, {}, "Fields are required"},
      {{"A", "B"}, {"a", "b", "c"}, "Headers - Fields mismatch"},
      {{"A", "B"}, {"a"}, "Headers - Fields mismatch"},
  };
  const auto data = rows(R"([{"a": 1}])");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    std::ostringstream out;
    auto table = NewWriter(out);
    table->Headers(c.headers).Fields(c.fields).Data(data);
    Err err = table->Write();
    // Must be fatal, since the next line dereferences err.
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->Text(), c.err);
    // Rows checks the setup as Write does and returns a null row handle with the same error, so
    // callers must test the error before using the handle.
    auto [tableRows, rowsErr] = table->Rows();
    EXPECT_EQ(tableRows, nullptr);
    ASSERT_NE(rowsErr, nullptr);
    EXPECT_EQ(rowsErr->Text(), c.err);
    EXPECT_EQ(out.str(), "");
  }
}

// Rows handed one at a time lay out as the same rows given to Data: the columns take the
// width of every row, those added after Data's as well; dropped unfinished, nothing shows.
TEST(JSONTabWriter, RowsHandedOneAtATimeGiveTheTableOfTheSameRows) {
  const auto data = rows(R"([{"n": "a", "c": [1, 2]}, {"n": "bb"}, {"n": "a-long-name", "c": []},
                            {"c": [1]}])");
  std::ostringstream whole;
  NewWriter(whole)
      ->Headers({"Name", "Count"})
      .Fields({"n", "c"})
      .Formatter(CountFormatter, {"c"})
      .Indent(1)
      .Data(data)
      .Write();
  // The split point runs from no rows through Data to all 4 of them, so both ends are covered:
  // every row handed over singly, and none.
  for (std::size_t given = 0; given <= data.size(); ++given) {
    SCOPED_TRACE(given);
    // Declared before the table so that it is destroyed after it.
    const std::vector<json::JSONObject> first(data.begin(), data.begin() + given);
    std::ostringstream out;
    auto table = NewWriter(out);
    table->Headers({"Name", "Count"})
        .Fields({"n", "c"})
        .Formatter(CountFormatter, {"c"})
        .Indent(1)
        .Data(first);
    auto [tableRows, err] = table->Rows();
    ASSERT_EQ(err, nullptr);
    // Rows fixes the setup when it is called. If these calls still took effect, the titles and the
    // indent would differ from the whole table.
    table->Headers({"Other", "Titles"}).Fields({"x", "y"}).Indent(0);  // too late to matter
    for (std::size_t i = given; i < data.size(); ++i) tableRows->Row(data[i]);
    EXPECT_EQ(out.str(), "");  // nothing before Finish
    tableRows->Finish();
    EXPECT_EQ(out.str(), whole.str());
  }
  std::ostringstream dropped;
  {
    // The inner scope destroys the row handle and then the table without Finish, so the check
    // below also covers anything their destructors might print.
    auto table = NewWriter(dropped);
    auto [tableRows, err] = table->Headers({"N"}).Fields({"n"}).Rows();
    ASSERT_EQ(err, nullptr);
    tableRows->Row(data[0]);
  }
  EXPECT_EQ(dropped.str(), "");
}

TEST(JSONTabWriter, WriteAgainPrintsTheRowsAsTheyAreNow) {
  auto data = rows(R"([{"n": "a"}])");
  std::ostringstream out;
  auto table = NewWriter(out);
  // The second Headers call replaces the first. Were the titles added up, two headers against one
  // field would be a mismatch error.
  table->Headers({"Old"}).Headers({"N"}).Fields({"n"}).Data(data);
  table->Write();
  data.push_back(rows(R"([{"n": "bbbbb"}])")[0]);  // rows are held, not copied
  table->Write();
  // The second table is laid out anew: "bbbbb" widens the column from 1 + 4 = 5 to 5 + 4 = 9, and
  // the earlier row is padded to match.
  EXPECT_EQ(out.str(),
            "\nN    \n-    \na    \n"
            "\nN        \n-        \na        \nbbbbb    \n");
}

}  // namespace
}  // namespace kelv::jsontabwriter
