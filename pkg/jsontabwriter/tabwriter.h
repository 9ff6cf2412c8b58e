// An elastic tab-stop writer: aligns tab-terminated cells into columns, buffered until Flush.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::jsontabwriter {

struct TabSettings {
  int minWidth = 0;    // least width of a column, padding included
  int tabWidth = 8;    // positions of one tab when the padding character is '\t'
  int padding = 1;     // added to the widest cell of a column
  char padChar = ' ';  // ' ' pads with spaces; '\t' pads with tabs (widths rounded up)
};

// Text is split into lines at '\n' and into cells at '\t': a cell is the text before a
// tab, and the text after the last tab of a line is not a cell of any column. The cells at
// the same position in consecutive lines form a column block, so a line with fewer tabs
// (a line with none in particular) ends the blocks to its right. A block's width is the
// widest cell (in UTF-8 code points; an invalid byte counts as one) plus the padding, at
// least the minimum width; with '\t' as padding character it is rounded up to a multiple
// of the tab width and the cell is followed by one tab per tab-width step still missing
// (at least one). Negative settings count as 0; a tab width of 0 with tab padding writes
// no padding at all.
//
// Nothing reaches the stream before Flush; write failures are left in the stream's state.
class TabWriter {
 public:
  TabWriter(std::ostream& out, TabSettings settings);
  TabWriter(const TabWriter&) = delete;
  TabWriter& operator=(const TabWriter&) = delete;

  // Appends text; tabs and line breaks in it end cells and lines.
  void Write(std::string_view text);
  // Appends text followed by a tab: one cell.
  void WriteCell(std::string_view text);
  // Lays out and writes everything buffered, the last line without a line break when the
  // text did not end with one, then starts afresh: later lines form new blocks.
  void Flush();

 private:
  static constexpr std::size_t kChunk = 1 << 20;  // bytes of text in one chunk, about
  static constexpr std::size_t kOut = 1 << 16;    // bytes written to the stream at once

  void endCell(bool terminatedByTab, bool separated = true);
  void writePadding(std::string& out, int textWidth, int cellWidth) const;

  std::ostream& out_;
  TabSettings settings_;
  // The text as written, tabs and line breaks included (a cell holds neither), in chunks
  // that each end at a line break but the last; never empty.
  std::vector<std::string> chunks_;
  std::size_t cellBegin_ = 0;    // offset in the last chunk of the cell being written
  std::size_t lineColumns_ = 0;  // tab-terminated cells so far in the current line
  std::vector<int> open_;        // the open block of each column, left to right
  std::vector<int> blockWidths_;  // width of every block, padding included
};

}  // namespace kelv::jsontabwriter
