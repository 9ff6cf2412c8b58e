// The table builder: column titles, the member behind each column and formatters over rows of
// objects.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "pkg/errors/errors.h"
#include "pkg/json/json.h"
#include "pkg/jsontabwriter/format.h"

namespace kelv::jsontabwriter {

// Rows handed one at a time to a table that is laid out when they are all in: for a long
// listing decoded as it is read, whose rows are never held all at once.
class TableRows {
 public:
  virtual ~TableRows() = default;
  // Adds a row after those before it. It is rendered at once and not kept.
  virtual void Row(const json::JSONObject& row) = 0;
  // Prints the table: the text Write prints for the same rows. Without it (the rows
  // dropped, say because the listing turned out malformed) nothing is printed.
  virtual void Finish() = 0;
};

struct TableRowsResult {
  std::unique_ptr<TableRows> rows;  // null on failure
  Err err;
};

// Each setter changes the writer and returns it, so that calls chain:
//   auto table = NewWriter(out);
//   table->Headers({"Name", "Last Modified"}).Fields({"name", "modifiedOn"})
//       .Formatter(DateFormatter, {"modifiedOn"}).Data(rows).Write();
// Rows and formatters are held by reference and must outlive Write.
class JSONTabWriter {
 public:
  virtual ~JSONTabWriter() = default;

  // Replaces the rows. A row that is not an object shows as empty cells.
  virtual JSONTabWriter& Data(const std::vector<json::JSONObject>& rows) = 0;
  JSONTabWriter& Data(std::vector<json::JSONObject>&&) = delete;  // would dangle
  // Replaces the member names, one per column.
  virtual JSONTabWriter& Fields(std::vector<std::string> names) = 0;
  // Registers the formatter for each named member, replacing an earlier one; the members
  // need not be among the fields.
  virtual JSONTabWriter& Formatter(const jsontabwriter::Formatter& formatter,
                                   std::vector<std::string> names) = 0;
  // Replaces the column titles.
  virtual JSONTabWriter& Headers(std::vector<std::string> titles) = 0;
  // Sets the number of indentation levels (4 spaces each) before every line; below 0
  // counts as 0.
  virtual JSONTabWriter& Indent(int levels) = 0;

  // Prints an empty line, the titles, a run of "-" under each title as long as the title
  // in bytes, and one line per row, aligned on columns that are the widest cell plus 4
  // spaces (at least 4), every cell padded, the last one included. A cell is the
  // formatter's Apply of the member (null when the member is missing or JSON null) when
  // one is registered for the member, else the member's default text form, else empty.
  // Nothing is printed when validation fails:
  //   "Headers are required" when there are no titles;
  //   "Fields are required" when there are no member names;
  //   "Headers - Fields mismatch" when their numbers differ.
  // A failed write to the stream is not reported. Write may be called again.
  virtual Err Write() = 0;
  // Validates as Write does, with its errors and printing nothing, then starts the table
  // with the titles, fields, formatters and indent as they are now and the rows of Data;
  // the caller adds the other rows. Later changes of the writer do not alter it.
  virtual TableRowsResult Rows() = 0;
};

// A writer over out with no titles, fields, formatters or rows and indent 0.
std::unique_ptr<JSONTabWriter> NewWriter(std::ostream& out);

}  // namespace kelv::jsontabwriter
