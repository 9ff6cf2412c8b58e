// The table builder: column titles, the member behind each column and formatters over rows of
// objects.
#include "pkg/jsontabwriter/table.h"

#include <algorithm>
#include <map>
#include <utility>

#include "pkg/jsontabwriter/tabwriter.h"

namespace kelv::jsontabwriter {
namespace {

// The padding is added to the widest cell, so a column whose longest text has 10 characters is 14
// wide. An empty indentation cell comes to 0 plus 4, which is one level.
constexpr TabSettings kTableSettings{.minWidth = 4, .tabWidth = 4, .padding = 4, .padChar = ' '};

// A line break, then one empty cell per indentation level.
void startLine(TabWriter& tw, int indent) {
  // The break comes before the line, so a row is closed by the next one, and the last row by
  // Finish.
  tw.Write("\n");
  for (int i = 0; i < indent; ++i) tw.Write("\t");
}

class tableRows final : public TableRows {
 public:
  tableRows(std::ostream& out, std::vector<std::string> fields,
            std::vector<const jsontabwriter::Formatter*> formatters, int indent)
      : tw_(out, kTableSettings),
        fields_(std::move(fields)),
        formatters_(std::move(formatters)),
        indent_(indent) {}

  // The empty line, the titles and the dashes under them.
  void Start(const std::vector<std::string>& headers) {
    // Nothing precedes this first break, which is what leaves the empty line above the titles.
    tw_.Write("\n");
    for (int i = 0; i < indent_; ++i) tw_.Write("\t");
    for (const std::string& header : headers) tw_.WriteCell(header);
    startLine(tw_, indent_);
    // The dashes are cells of their own, exactly as long as the title in bytes, so they do not
    // widen a column.
    for (const std::string& header : headers) tw_.WriteCell(std::string(header.size(), '-'));
  }

  void Row(const json::JSONObject& row) override {
    startLine(tw_, indent_);
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      const json::JSONValue* value = nullptr;
      // For a row that is not an object, value stays null in every column, and each cell is then
      // handled as if its member were missing.
      if (row.is_object()) {
        const auto member = row.find(fields_[i]);
        if (member != row.end() && !member->is_null()) value = &*member;
      }
      // The formatter is asked first, even when the value is absent, so that it can choose its own
      // text, such as "--" for a count.
      if (formatters_[i] != nullptr) {
        tw_.WriteCell(formatters_[i]->Apply(value));
      } else if (value == nullptr) {
        // The empty cell has to be written, or the cells after it would move one column to the
        // left.
        tw_.WriteCell("");
      } else if (value->is_string()) {
        // Text is its own text form; skipping the copy matters on long listings.
        tw_.WriteCell(value->get_ref<const std::string&>());
      } else {
        tw_.WriteCell(json::Text(*value));
      }
    }
  }

  void Finish() override {
    // Closes the last row, which no later startLine will do, before the layout is printed.
    tw_.Write("\n");
    tw_.Flush();
  }

 private:
  TabWriter tw_;
  const std::vector<std::string> fields_;
  // The formatter of each column, looked up once rather than once per cell.
  const std::vector<const jsontabwriter::Formatter*> formatters_;
  const int indent_;
};

class writer final : public JSONTabWriter {
 public:
  explicit writer(std::ostream& out) : out_(out) {}

  JSONTabWriter& Data(const std::vector<json::JSONObject>& rows) override {
    // Keeps the address only, so the rows are read when the table is built and not here.
    data_ = &rows;
    return *this;
  }
  JSONTabWriter& Fields(std::vector<std::string> names) override {
    fields_ = std::move(names);
    return *this;
  }
  JSONTabWriter& Formatter(const jsontabwriter::Formatter& formatter,
                           std::vector<std::string> names) override {
    // Keyed by member name and not by column: two columns showing the same member share its
    // formatter.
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

  Err Write() override {
    auto [rows, err] = Rows();
    // On failure rows is null, so this return has to come before Finish.
    if (err) return err;
    rows->Finish();
    return nullptr;
  }

  TableRowsResult Rows() override {
    // Runs before a table exists, so nothing has reached the stream when an error is returned.
    if (Err err = validate()) return {nullptr, err};
    // One entry per field, in the same order, because Row uses one index for both lists. Fields
    // {"name", "modifiedOn"} with a formatter for "modifiedOn" give a null entry and then that
    // formatter.
    std::vector<const jsontabwriter::Formatter*> formatters(fields_.size(), nullptr);
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      const auto found = formatters_.find(fields_[i]);
      if (found != formatters_.end()) formatters[i] = found->second;
    }
    // The fields are copied, not moved, so the writer keeps its settings for another call and the
    // table does not follow later changes.
    auto rows = std::make_unique<tableRows>(out_, fields_, std::move(formatters), indent_);
    rows->Start(headers_);
    if (data_ != nullptr) {
      // These rows go in before the table is handed out, so rows added by the caller follow them.
      for (const json::JSONObject& row : *data_) rows->Row(row);
    }
    return {std::move(rows), nullptr};
  }

 private:
  Err validate() const {
    // With both lists empty the titles are reported first. Equal sizes at the end ensure that
    // every column has a title above it.
    if (headers_.empty()) return NewError("Headers are required");
    if (fields_.empty()) return NewError("Fields are required");
    if (headers_.size() != fields_.size()) return NewError("Headers - Fields mismatch");
    return nullptr;
  }

  std::ostream& out_;
  int indent_ = 0;
  std::vector<std::string> fields_;
  std::map<std::string, const jsontabwriter::Formatter*> formatters_;
  std::vector<std::string> headers_;
  const std::vector<json::JSONObject>* data_ = nullptr;
};

}  // namespace

std::unique_ptr<JSONTabWriter> NewWriter(std::ostream& out) {
  return std::make_unique<writer>(out);
}

}  // namespace kelv::jsontabwriter
