// The labelled report writer: "label:" and a value per line, values aligned on tab stops.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/errors/errors.h"
#include "pkg/json/json.h"
#include "pkg/jsontabwriter/format.h"

namespace kelv::jsontabwriter {

// Lines are buffered until Flush; the lines written between two flushes are aligned
// together. Labels are padded with tabs to a column that is the widest label cell plus 1,
// at least 8, rounded up to a multiple of 8; an indentation level is one tab.
class JSONReportWriter {
 public:
  virtual ~JSONReportWriter() = default;

  // Lays out and prints everything written since the last flush.
  virtual void Flush() = 0;
  // Writes a line break, indent tabs, "label:" and a tab, then the value found at the path
  // and a line break. With no steps the label stands alone (a section heading). The value
  // is empty when the lookup fails (logged at verbosity 1 as
  // "Failed to query path [a b]: reason"); otherwise formatter->Apply when formatter is
  // not null, else the default text form. The formatter never sees an absent value.
  virtual void Write(int indent, std::string_view label, const Formatter* formatter,
                     const std::vector<std::string>& steps = {}) = 0;
  // Writes indent tabs, "label:", a tab, the text and a line break; no line break first,
  // so it joins the block of the line before.
  virtual void WriteStringVal(int indent, std::string_view label, std::string_view text) = 0;
};

// A report writer that looks paths up in data (held by reference) and prints to out.
std::unique_ptr<JSONReportWriter> NewReportWriter(const json::JSONObject& data, std::ostream& out);
std::unique_ptr<JSONReportWriter> NewReportWriter(json::JSONObject&&,
                                                  std::ostream&) = delete;  // would dangle

struct PathResult {
  const json::JSONValue* value;  // into the looked-up value; null on failure
  Err err;                       // null on success
};

// Follows steps from data: a step that reads as a decimal integer, optionally signed,
// selects the element at that position (from 0) of a list; any other step the member of
// that name of an object. Fails with
//   "index N out of range for a list of M elements" (negative positions included),
//   "no member \"name\"",
//   "cannot select element N of <kind>" / "cannot select member \"name\" of <kind>"
//     (kind: "null", "a boolean", "a number", "a text", "a list", "an object"),
//   "value is null" when the value reached is JSON null.
// No steps select data itself.
PathResult getValue(const json::JSONValue& data, const std::vector<std::string>& steps);

}  // namespace kelv::jsontabwriter
