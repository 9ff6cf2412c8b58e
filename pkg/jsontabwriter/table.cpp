// The table builder: column titles, the member behind each column and formatters over rows of
// objects.
#include "pkg/jsontabwriter/table.h"

#include <algorithm>
#include <map>
#include <utility>

#include "pkg/jsontabwriter/tabwriter.h"

namespace kelv::jsontabwriter {
namespace {

constexpr TabSettings kTableSettings{.minWidth = 4, .tabWidth = 4, .padding = 4, .padChar = ' '};

class writer final : public JSONTabWriter {
 public:
  explicit writer(std::ostream& out) : out_(out) {}

  JSONTabWriter& Data(const std::vector<json::JSONObject>& rows) override {
    data_ = &rows;
    return *this;
  }
  JSONTabWriter& Fields(std::vector<std::string> names) override {
    fields_ = std::move(names);
    return *this;
  }
  JSONTabWriter& Formatter(const jsontabwriter::Formatter& formatter,
                           std::vector<std::string> names) override {
    for (std::string& name : names) formatters_[std::move(name)] = &formatter;
    return *this;
  }
  JSONTabWriter& Headers(std::vector<std::string> titles) override {
    headers_ = std::move(titles);
    return *this;
  }
  JSONTabWriter& Indent(int levels) override {
    indent_ = std::max(levels, 0);
    return *this;
  }

  Err Write() override;

 private:
  Err validate() const;
  void writeRow(TabWriter& tw, const json::JSONObject& row,
                const std::vector<const jsontabwriter::Formatter*>& formatters) const;
  void startLine(TabWriter& tw) const;

  std::ostream& out_;
  int indent_ = 0;
  std::vector<std::string> fields_;
  std::map<std::string, const jsontabwriter::Formatter*> formatters_;
  std::vector<std::string> headers_;
  const std::vector<json::JSONObject>* data_ = nullptr;
};

Err writer::validate() const {
  if (headers_.empty()) return NewError("Headers are required");
  if (fields_.empty()) return NewError("Fields are required");
  if (headers_.size() != fields_.size()) return NewError("Headers - Fields mismatch");
  return nullptr;
}

// A line break, then one empty cell per indentation level.
void writer::startLine(TabWriter& tw) const {
  tw.Write("\n");
  for (int i = 0; i < indent_; ++i) tw.Write("\t");
}

void writer::writeRow(TabWriter& tw, const json::JSONObject& row,
                      const std::vector<const jsontabwriter::Formatter*>& formatters) const {
  startLine(tw);
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const json::JSONValue* value = nullptr;
    if (row.is_object()) {
      const auto member = row.find(fields_[i]);
      if (member != row.end() && !member->is_null()) value = &*member;
    }
    if (formatters[i] != nullptr) {
      tw.WriteCell(formatters[i]->Apply(value));
    } else if (value == nullptr) {
      tw.WriteCell("");
    } else if (value->is_string()) {
      // Text is its own text form; skipping the copy matters on long listings.
      tw.WriteCell(value->get_ref<const std::string&>());
    } else {
      tw.WriteCell(json::Text(*value));
    }
  }
}

Err writer::Write() {
  if (Err err = validate()) return err;

  // The formatter of each column, looked up once rather than once per cell.
  std::vector<const jsontabwriter::Formatter*> formatters(fields_.size(), nullptr);
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const auto found = formatters_.find(fields_[i]);
    if (found != formatters_.end()) formatters[i] = found->second;
  }

  TabWriter tw(out_, kTableSettings);
  tw.Write("\n");
  for (int i = 0; i < indent_; ++i) tw.Write("\t");
  for (const std::string& header : headers_) tw.WriteCell(header);
  startLine(tw);
  for (const std::string& header : headers_) tw.WriteCell(std::string(header.size(), '-'));
  if (data_ != nullptr) {
    for (const json::JSONObject& row : *data_) writeRow(tw, row, formatters);
  }
  tw.Write("\n");
  tw.Flush();
  return nullptr;
}

}  // namespace

std::unique_ptr<JSONTabWriter> NewWriter(std::ostream& out) {
  return std::make_unique<writer>(out);
}

}  // namespace kelv::jsontabwriter
