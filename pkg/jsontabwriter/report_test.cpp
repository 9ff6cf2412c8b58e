/*
 * Drives the report writer over small decoded documents and compares the whole printed text, tabs
 * and line breaks included, then checks the path lookup on its own. Output goes to a string stream
 * that stays empty until Flush, so the tests flush before they compare. A counting formatter shows
 * which values reach a formatter, and captured log messages show which lookups failed.
 */
#include "pkg/jsontabwriter/report.h"

#include <sstream>
#include <string>
#include <vector>

#include <glog/logging.h>
#include <gtest/gtest.h>

#include "pkg/json/json.h"
#include "tests/harness/logs.h"

namespace kelv::jsontabwriter {
namespace {

json::JSONObject decode(const char* text) {
  json::ParseResult parsed = json::Parse(text);
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and needs a void
  // function.
  EXPECT_EQ(parsed.err, nullptr) << text;
  return parsed.value;
}

// Wraps each value it is given in angle brackets and counts its calls.
class Marker : public Formatter {
 public:
  std::string Apply(const json::JSONValue* value) const override {
    ++calls;
    // "<absent>" would stand out in the printed text if the writer passed null on.
    return value == nullptr ? "<absent>" : "<" + json::Text(*value) + ">";
  }
  // Mutable because Apply is const in the interface and still has to count.
  mutable int calls = 0;
};

TEST(JSONReportWriter, AlignsValuesOfOneBlockOnTabStops) {
  const json::JSONObject data = decode(R"({"name": "dev"})");
  std::ostringstream out;
  auto report = NewReportWriter(data, out);
  report->Write(0, "Name", nullptr, {"name"});
  report->WriteStringVal(0, "Created", "by me on Wed Jun 10 2020 16:40:48 UTC");
  report->WriteStringVal(0, "Alarms", "2 critical alarms");
  EXPECT_EQ(out.str(), "");  // nothing before the flush
  report->Flush();
  // "Created:" takes 8 characters, plus 1 makes 9, rounded up to 16. The shorter labels end before
  // 8 and so need two tabs to reach the same column.
  EXPECT_EQ(out.str(),
            "\n"
            "Name:\t\tdev\n"
            "Created:\tby me on Wed Jun 10 2020 16:40:48 UTC\n"
            "Alarms:\t\t2 critical alarms\n");
}

TEST(JSONReportWriter, SectionHeadingWithIndentedLines) {
  const json::JSONObject data = decode("{}");
  std::ostringstream out;
  auto report = NewReportWriter(data, out);
  report->Write(0, "Quotas", nullptr);
  report->WriteStringVal(1, "Memory Requests", "1Gi");
  report->WriteStringVal(1, "CPU Limits", "2");
  report->Flush();
  // The heading's label is in the first column and the indented labels in the second, so "Quotas:"
  // is followed by a single tab however long those labels are.
  EXPECT_EQ(out.str(),
            "\n"
            "Quotas:\t\n"
            "\tMemory Requests:\t1Gi\n"
            "\tCPU Limits:\t\t2\n");
}

TEST(JSONReportWriter, LinesAfterAFlushFormNewColumns) {
  const json::JSONObject data = decode(R"({"name": "dev"})");
  std::ostringstream out;
  auto report = NewReportWriter(data, out);
  report->WriteStringVal(0, "A very long label", "x");
  report->Flush();
  report->WriteStringVal(0, "Name", "y");
  report->Flush();
  // The first label needs a column of 24. Had that width outlived the flush, "Name:" would be
  // followed by three tabs instead of one.
  EXPECT_EQ(out.str(), "A very long label:\tx\nName:\ty\n");
}

TEST(JSONReportWriter, FormatterIsNeverCalledForAnAbsentValue) {
  const json::JSONObject data = decode(R"({"count": 3, "none": null, "list": [1, 2]})");
  std::ostringstream out;
  Marker marker;
  auto report = NewReportWriter(data, out);
  report->Write(0, "Count", &marker, {"count"});
  report->Write(0, "None", &marker, {"none"});
  // The list has 2 elements, so position 7 fails in the lookup, whereas "none" is found and fails
  // for being null. Both must leave the value empty.
  report->Write(0, "Gone", &marker, {"list", "7"});
  report->Write(0, "List", nullptr, {"list"});
  report->Flush();
  EXPECT_EQ(out.str(), "\nCount:\t<3>\n\nNone:\t\n\nGone:\t\n\nList:\t[1 2]\n");
  // Of the three lines given the marker, only "Count" has a value to format.
  EXPECT_EQ(marker.calls, 1);
}

TEST(JSONReportWriter, FailedLookupIsLoggedAtVerbosityOne) {
  const json::JSONObject data = decode(R"({"list": [1, 2], "name": "dev"})");
  for (int verbosity : {0, 1}) {
    SCOPED_TRACE(verbosity);
    // FLAGS_v is global to the process, so it is put back after the writes for the sake of later
    // tests.
    const int saved = FLAGS_v;
    FLAGS_v = verbosity;
    // Created anew in each round, so messages of one verbosity are not counted in the other.
    testing::LogCapture log;
    std::ostringstream out;
    auto report = NewReportWriter(data, out);
    report->Write(0, "Name", nullptr, {"name"});
    report->Write(0, "Gone", nullptr, {"list", "7"});
    report->Flush();
    FLAGS_v = saved;
    // The printed text must be the same at both verbosities; only the log differs.
    EXPECT_EQ(out.str(), "\nName:\tdev\n\nGone:\t\n");
    if (verbosity == 0) {
      EXPECT_TRUE(log.messages.empty());
    } else {
      EXPECT_EQ(log.messages, std::vector<std::string>{
                                  "Failed to query path [list 7]: index 7 out of range for a "
                                  "list of 2 elements"});
    }
  }
}

TEST(GetValue, FollowsMemberNamesAndListPositions) {
  const json::JSONObject data = decode(R"({
      "name": "dev", "count": 3, "none": null, "list": [1, 2], "0": "zero",
      "template": {"containers": [{"image": "nginx"}]}})");
  struct Case {
    std::vector<std::string> steps;
    std::string text;  // the value's default text form, or the failure
  };
  // Signs and leading zeros are accepted, so "+1" and "01" both select the second element. The
  // 23-digit position saturates when converted, yet the message quotes the step as it was written.
  // "1.5" is no integer because of its dot and is looked up as a member name.
  const Case cases[] = {
      {{"template", "containers", "0"}, "map[image:nginx]"},
      {{"template", "containers", "0", "image"}, "nginx"},
      {{"list", "+1"}, "2"},
      {{"list", "01"}, "2"},
      {{"list", "-1"}, "index -1 out of range for a list of 2 elements"},
      {{"list", "2"}, "index 2 out of range for a list of 2 elements"},
      {{"list", "99999999999999999999999"},
       "index 99999999999999999999999 out of range for a list of 2 elements"},
      {{"list", "a"}, "cannot select member \"a\" of a list"},
      {{"missing"}, "no member \"missing\""},
      {{"1.5"}, "no member \"1.5\""},
      {{"0"}, "cannot select element 0 of an object"},  // a member named 0 cannot be selected
      {{"name", "x"}, "cannot select member \"x\" of a text"},
      {{"count", "1"}, "cannot select element 1 of a number"},
      {{"none"}, "value is null"},
      {{"none", "x"}, "cannot select member \"x\" of null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto [value, err] = getValue(data, c.steps);
    // Exactly one of value and error is set; the next line relies on this when it dereferences
    // value.
    EXPECT_EQ(value == nullptr, err != nullptr);
    EXPECT_EQ(err ? err->Text() : json::Text(*value), c.text);
  }
  // Compares addresses, not contents: an empty path must return the data itself and no copy.
  EXPECT_EQ(getValue(data, {}).value, &data);
}

}  // namespace
}  // namespace kelv::jsontabwriter
