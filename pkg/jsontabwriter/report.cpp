// The labelled report writer: "label:" and a value per line, values aligned on tab stops.
#include "pkg/jsontabwriter/report.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include <glog/logging.h>

#include "pkg/jsontabwriter/tabwriter.h"

namespace kelv::jsontabwriter {
namespace {

// With "Memory Requests:" as the widest label, 16 characters plus 1 make 17, rounded up to a
// column of 24. "CPU Limits:" ends at 11 and so needs two tabs, to 16 and then 24.
constexpr TabSettings kReportSettings{.minWidth = 8, .tabWidth = 8, .padding = 1, .padChar = '\t'};

// The position a step names when it reads as a decimal integer with an optional sign;
// positions beyond the range of long long are kept as the extreme, which no list reaches.
std::optional<long long> parsePosition(const std::string& step) {
  const std::size_t first = (!step.empty() && (step[0] == '+' || step[0] == '-')) ? 1 : 0;
  // An empty step or a lone sign has no digits, so it is taken as a member name.
  if (first == step.size()) return std::nullopt;
  for (std::size_t i = first; i < step.size(); ++i) {
    if (step[i] < '0' || step[i] > '9') return std::nullopt;
  }
  // The loop has let only digits through after the sign, so no end pointer is needed. Base 10 is
  // fixed, which makes "01" position 1 and not an octal number.
  return std::strtoll(step.c_str(), nullptr, 10);  // saturates on overflow
}

const char* kindOf(const json::JSONValue& value) {
  // The result completes an error text after "of", hence the articles. The numeric types share the
  // default branch.
  switch (value.type()) {
    case json::JSONValue::value_t::null: return "null";
    case json::JSONValue::value_t::boolean: return "a boolean";
    case json::JSONValue::value_t::string: return "a text";
    case json::JSONValue::value_t::array: return "a list";
    case json::JSONValue::value_t::object: return "an object";
    default: return "a number";
  }
}

// Steps are joined without quoting, so {"a b"} and {"a", "b"} both read [a b] in the log.
std::string joinSteps(const std::vector<std::string>& steps) {
  std::string text = "[";
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (i > 0) text += ' ';
    text += steps[i];
  }
  return text + "]";
}

class reportWriter final : public JSONReportWriter {
 public:
  reportWriter(const json::JSONObject& data, std::ostream& out)
      : data_(data), tw_(out, kReportSettings) {}

  void Flush() override { tw_.Flush(); }
  void Write(int indent, std::string_view label, const Formatter* formatter,
             const std::vector<std::string>& steps) override;
  void WriteStringVal(int indent, std::string_view label, std::string_view text) override;

 private:
  void writeLabel(int indent, std::string_view label);

  // Each Write looks its path up here afresh, so a change made to the data between two calls shows
  // in the later lines.
  const json::JSONObject& data_;
  TabWriter tw_;
};

void reportWriter::writeLabel(int indent, std::string_view label) {
  // Every tab ends a cell, so each level puts an empty cell before the label and moves it one
  // column right. Labels of different levels thus do not widen each other's column.
  for (int i = 0; i < indent; ++i) tw_.Write("\t");
  tw_.Write(label);
  tw_.Write(":\t");
}

void reportWriter::Write(int indent, std::string_view label, const Formatter* formatter,
                         const std::vector<std::string>& steps) {
  tw_.Write("\n");
  writeLabel(indent, label);
  // This has to come before the lookup: an empty path selects the whole data, which would be
  // printed beside the heading.
  if (steps.empty()) {
    tw_.Write("\n");
    return;
  }
  const auto [value, err] = getValue(data_, steps);
  // VLOG evaluates its operands only when the verbosity is on, so the path is not joined
  // otherwise.
  if (err) VLOG(1) << "Failed to query path " << joinSteps(steps) << ": " << err->Text();
  // After a failed lookup value is null; the label stays with nothing behind it and the line is
  // still closed below.
  if (value != nullptr) {
    tw_.Write(formatter != nullptr ? formatter->Apply(value) : json::Text(*value));
  }
  tw_.Write("\n");
}

void reportWriter::WriteStringVal(int indent, std::string_view label, std::string_view text) {
  writeLabel(indent, label);
  tw_.Write(text);
  tw_.Write("\n");
}

// One step of a path lookup from value.
PathResult step(const json::JSONValue& value, const std::string& name) {
  // The step's spelling is judged before the kind of value, so "0" on an object is an error even
  // if a member has that name.
  if (const std::optional<long long> position = parsePosition(name)) {
    if (!value.is_array()) {
      return {nullptr, NewError("cannot select element " + name + " of " + kindOf(value))};
    }
    // Negative positions are ruled out first, so the cast to unsigned keeps the number. In a list
    // of 2 elements, 1 passes and 2 fails.
    if (*position < 0 || static_cast<unsigned long long>(*position) >= value.size()) {
      return {nullptr, NewError("index " + name + " out of range for a list of " +
                                std::to_string(value.size()) + " elements")};
    }
    return {&value[static_cast<std::size_t>(*position)], nullptr};
  }
  if (!value.is_object()) {
    return {nullptr, NewError("cannot select member \"" + name + "\" of " + kindOf(value))};
  }
  const auto member = value.find(name);
  if (member == value.end()) return {nullptr, NewError("no member \"" + name + "\"")};
  // Points at the member inside the object, not at a copy, so the result is valid only as long as
  // the data is.
  return {&*member, nullptr};
}

}  // namespace

PathResult getValue(const json::JSONValue& data, const std::vector<std::string>& steps) {
  const json::JSONValue* value = &data;
  for (const std::string& name : steps) {
    PathResult next = step(*value, name);
    // The first failure ends the walk. Its message names just the step that failed, and the report
    // writer adds the full path when it logs.
    if (next.err) return next;
    value = next.value;
  }
  // Null is tested after the last step only; a null met earlier fails inside step as "cannot
  // select ... of null".
  if (value->is_null()) return {nullptr, NewError("value is null")};
  return {value, nullptr};
}

std::unique_ptr<JSONReportWriter> NewReportWriter(const json::JSONObject& data, std::ostream& out) {
  return std::make_unique<reportWriter>(data, out);
}

}  // namespace kelv::jsontabwriter
