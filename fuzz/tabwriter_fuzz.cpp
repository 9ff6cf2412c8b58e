// The tab-stop writer and the table builder on arbitrary text, settings and rows, against a
// plain model of the layout: lines split at '\n', cells at '\t', a column block running over
// the consecutive lines that have a cell in that column, its width the widest cell plus the
// padding and at least the minimum width.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/json/json.h"
#include "pkg/text/utf8.h"
#include "pkg/jsontabwriter/format.h"
#include "pkg/jsontabwriter/table.h"
#include "pkg/jsontabwriter/tabwriter.h"

namespace {

namespace tw = kelv::jsontabwriter;
using kelv::json::JSONValue;

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "tabwriter_fuzz: %s\n%s\n", what, detail.c_str());
  std::abort();
}

// Code points, an invalid byte counting as one.
int widthOf(std::string_view text) {
  int width = 0;
  for (std::size_t at = 0; at < text.size(); at += kelv::text::DecodeRune(text, at).size) ++width;
  return width;
}

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(separator, start)) != std::string_view::npos;) {
    pieces.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
  pieces.emplace_back(text.substr(start));
  return pieces;
}

// Spaces (or the padding character) up to the column's width; with tabs, the column's width
// is rounded up to the next tab stop and tabs are added until the text reaches it, at least
// one, so that a cell never runs into the next.
std::string padding(int textWidth, int cellWidth, const tw::TabSettings& settings) {
  if (settings.padChar != '\t') {
    return std::string(static_cast<std::size_t>(std::max(cellWidth - textWidth, 0)),
                       settings.padChar);
  }
  const int tab = std::max(settings.tabWidth, 0);
  if (tab == 0) return "";
  int stop = 0;
  while (stop < cellWidth) stop += tab;
  std::string tabs;
  for (int at = textWidth; at < stop || tabs.empty(); at += tab) tabs += '\t';
  return tabs;
}

// What the writer must print for `text` written at once and flushed.
std::string layout(std::string_view text, const tw::TabSettings& settings) {
  if (text.empty()) return "";
  std::vector<std::string> lines = split(text, '\n');
  const bool partial = !lines.back().empty();
  if (!partial) lines.pop_back();
  std::vector<std::vector<std::string>> cells;  // the last of each line belongs to no column
  for (const std::string& line : lines) cells.push_back(split(line, '\t'));
  // widths[line][column], equal over each block.
  std::vector<std::vector<int>> widths(cells.size());
  for (std::size_t line = 0; line < cells.size(); ++line) {
    widths[line].resize(cells[line].size() - 1);
  }
  for (std::size_t column = 0;; ++column) {
    bool any = false;
    for (std::size_t first = 0; first < cells.size();) {
      if (cells[first].size() <= column + 1) {
        ++first;
        continue;
      }
      any = true;
      std::size_t last = first;
      int width = std::max(settings.minWidth, 0);
      for (; last < cells.size() && cells[last].size() > column + 1; ++last) {
        width = std::max(width, widthOf(cells[last][column]) + std::max(settings.padding, 0));
      }
      for (std::size_t line = first; line < last; ++line) widths[line][column] = width;
      first = last;
    }
    if (!any) break;
  }
  std::string out;
  for (std::size_t line = 0; line < cells.size(); ++line) {
    for (std::size_t column = 0; column + 1 < cells[line].size(); ++column) {
      out += cells[line][column];
      out += padding(widthOf(cells[line][column]), widths[line][column], settings);
    }
    out += cells[line].back();
    if (line + 1 < cells.size() || !partial) out += '\n';
  }
  return out;
}

// Text written in pieces, as plain text or as cells, with flushes between; each flushed part
// is laid out on its own.
void checkTabWriter(FuzzedDataProvider& input) {
  tw::TabSettings settings;
  settings.minWidth = input.ConsumeIntegralInRange(-1, 12);
  settings.tabWidth = input.ConsumeIntegralInRange(-1, 9);
  settings.padding = input.ConsumeIntegralInRange(-1, 6);
  settings.padChar = input.PickValueInArray({' ', '\t', '.'});
  std::ostringstream out;
  tw::TabWriter writer(out, settings);
  std::string want, pending;
  // What was done, for the report of a failure.
  std::string log = "minWidth " + std::to_string(settings.minWidth) + ", tabWidth " +
                    std::to_string(settings.tabWidth) + ", padding " +
                    std::to_string(settings.padding) + ", padChar " +
                    (settings.padChar == '\t' ? "tab" : std::string(1, settings.padChar)) + "\n";
  for (int pieces = input.ConsumeIntegralInRange(0, 24); pieces > 0; --pieces) {
    const std::string text = input.ConsumeRandomLengthString(24);
    switch (input.ConsumeIntegralInRange(0, 2)) {
      case 0:
        writer.Write(text);
        pending += text;
        log += "Write " + kelv::json::Quote(text) + "\n";
        break;
      case 1:
        writer.WriteCell(text);
        pending += text + '\t';
        log += "WriteCell " + kelv::json::Quote(text) + "\n";
        break;
      default:
        writer.Flush();
        want += layout(pending, settings);
        pending.clear();
        log += "Flush\n";
    }
  }
  writer.Flush();
  want += layout(pending, settings);
  if (out.str() != want) {
    fail("the tab writer's layout",
         log + "got:  " + kelv::json::Quote(out.str()) + "\nwant: " + kelv::json::Quote(want));
  }
}

// A table of fuzzed titles, members and rows, printed as the rows say: an empty line, the
// titles, the dashes and one line per row, each cell ended by a tab, laid out by the model.
void checkTable(FuzzedDataProvider& input) {
  const int columns = input.ConsumeIntegralInRange(0, 4);
  std::vector<std::string> headers, fields;
  for (int i = 0; i < columns; ++i) headers.push_back(input.ConsumeRandomLengthString(12));
  for (int i = input.ConsumeBool() ? columns : input.ConsumeIntegralInRange(0, 4); i > 0; --i) {
    fields.push_back(input.ConsumeRandomLengthString(4));
  }
  const int indent = input.ConsumeIntegralInRange(-1, 2);
  const bool percent = input.ConsumeBool();
  std::vector<JSONValue> rows;
  for (int n = input.ConsumeIntegralInRange(0, 6); n > 0; --n) {
    JSONValue row = JSONValue::object();
    for (const std::string& field : fields) {
      switch (input.ConsumeIntegralInRange(0, 4)) {
        case 0: break;  // absent
        case 1: row[field] = nullptr; break;
        case 2: row[field] = input.ConsumeFloatingPoint<double>(); break;
        case 3: row[field] = input.ConsumeBool(); break;
        default: row[field] = input.ConsumeRandomLengthString(12);
      }
    }
    rows.push_back(input.ConsumeIntegralInRange(0, 9) == 0 ? JSONValue("not a row") : row);
  }
  std::ostringstream out;
  auto table = tw::NewWriter(out);
  table->Headers(headers).Fields(fields).Indent(indent).Data(rows);
  if (percent && !fields.empty()) table->Formatter(tw::PercentFormatter, {fields.back()});
  const kelv::Err err = table->Write();

  std::string want;
  if (headers.empty())
    want = "Headers are required";
  else if (fields.empty())
    want = "Fields are required";
  else if (headers.size() != fields.size())
    want = "Headers - Fields mismatch";
  if (!want.empty()) {
    if (!err || err->Text() != want || !out.str().empty()) fail("validation", want);
    return;
  }
  if (err) fail("a valid table failed", err->Text());
  const std::string lead(static_cast<std::size_t>(std::max(indent, 0)), '\t');
  std::string text = "\n" + lead;
  for (const std::string& header : headers) text += header + '\t';
  text += "\n" + lead;
  for (const std::string& header : headers) text += std::string(header.size(), '-') + '\t';
  for (const JSONValue& row : rows) {
    text += "\n" + lead;
    for (const std::string& field : fields) {
      // A member that is missing or null is absent.
      const JSONValue* value =
          row.is_object() && row.contains(field) && !row[field].is_null() ? &row[field] : nullptr;
      if (percent && field == fields.back()) {
        text += tw::PercentFormatter.Apply(value);
      } else if (value) {
        text += kelv::json::Text(*value);
      }
      text += '\t';
    }
  }
  text += '\n';
  const std::string laidOut = layout(text, {.minWidth = 4, .tabWidth = 4, .padding = 4});
  if (out.str() != laidOut) {
    fail("the table's layout",
         "got:  " + kelv::json::Quote(out.str()) + "\nwant: " + kelv::json::Quote(laidOut));
  }
  // Write leaves the writer as it was: a second call prints the same table again.
  table->Write();
  if (out.str() != laidOut + laidOut) fail("a second Write printed another table", out.str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  if (input.ConsumeBool()) {
    checkTabWriter(input);
  } else {
    checkTable(input);
  }
  return 0;
}
