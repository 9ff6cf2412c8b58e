// An elastic tab-stop writer: aligns tab-terminated cells into columns, buffered until Flush.
#include "pkg/jsontabwriter/tabwriter.h"

#include "pkg/text/utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kelv::jsontabwriter {
namespace {

// Code points in text; each byte that does not start a well-formed sequence counts as one.
int countWidth(const char* text, std::size_t size) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  int width = 0;
  std::size_t i = 0;
  while (i < size) {
    // Eight ASCII bytes at a time: the common case of platform names and dates.
    if (i + 8 <= size) {
      std::uint64_t word;
      std::memcpy(&word, s + i, sizeof word);
      if ((word & 0x8080808080808080ULL) == 0) {
        width += 8;
        i += 8;
        continue;
      }
    }
    if (s[i] < 0x80) {
      ++i;
    } else {
      const std::size_t length = text::WellFormedLength(s + i, size - i);
      i += length == 0 ? 1 : length;
    }
    ++width;
  }
  return width;
}

}  // namespace

TabWriter::TabWriter(std::ostream& out, TabSettings settings)
    : out_(out), settings_(settings), chunks_(1) {
  settings_.minWidth = std::max(settings_.minWidth, 0);
  settings_.tabWidth = std::max(settings_.tabWidth, 0);
  settings_.padding = std::max(settings_.padding, 0);
}

void TabWriter::Write(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* stop = p;
    while (stop < end && *stop != '\t' && *stop != '\n') ++stop;
    std::string& chunk = chunks_.back();
    chunk.append(p, stop);
    if (stop == end) break;
    chunk.push_back(*stop);
    endCell(*stop == '\t');
    p = stop + 1;
  }
}

void TabWriter::WriteCell(std::string_view text) {
  Write(text);
  chunks_.back().push_back('\t');
  endCell(true);
}

// Ends the cell whose separator was just appended (or, for the last line of Flush, the text
// after the last line break), either at a tab (a cell of the next column) or at a line break
// (the last segment of the line, which belongs to no column). Only the widths of the blocks
// are kept: Flush finds the cells again between the separators.
void TabWriter::endCell(bool terminatedByTab, bool separated) {
  std::string& chunk = chunks_.back();
  const std::size_t size = chunk.size() - cellBegin_ - (separated ? 1 : 0);
  const int width = countWidth(chunk.data() + cellBegin_, size);
  cellBegin_ = chunk.size();
  if (!terminatedByTab) {
    // The blocks of the columns this line has no cell in end above it.
    open_.resize(std::min(open_.size(), lineColumns_));
    lineColumns_ = 0;
    // Lines are kept in chunks of about kChunk bytes, so that the text is never copied
    // whole to grow.
    if (separated && chunk.size() >= kChunk) {
      chunks_.emplace_back().reserve(kChunk + kChunk / 16);
      cellBegin_ = 0;
    }
    return;
  }
  const std::size_t column = lineColumns_++;
  if (column == open_.size()) {
    open_.push_back(static_cast<int>(blockWidths_.size()));
    blockWidths_.push_back(settings_.minWidth);
  }
  const int block = open_[column];
  blockWidths_[block] = std::max(blockWidths_[block], width + settings_.padding);
}

void TabWriter::writePadding(std::string& out, int textWidth, int cellWidth) const {
  if (settings_.padChar != '\t') {
    out.append(static_cast<std::size_t>(std::max(cellWidth - textWidth, 0)), settings_.padChar);
    return;
  }
  const int tab = settings_.tabWidth;
  if (tab == 0) return;  // tabs without width cannot pad
  const int rounded = (cellWidth + tab - 1) / tab * tab;
  const int missing = std::max(rounded - textWidth, 0);
  // A cell whose text reaches the stop (possible with no padding) still ends with a tab,
  // or it would run into the next cell and the column would be lost.
  out.append(static_cast<std::size_t>(std::max((missing + tab - 1) / tab, 1)), '\t');
}

void TabWriter::Flush() {
  // The text after the last line break is a last line without one.
  const bool partial = cellBegin_ < chunks_.back().size() || lineColumns_ > 0;
  if (partial) endCell(false, false);

  // The cells are found again between their separators, and each one's block is found as
  // endCell found it: a column's block goes on while lines have a cell in that column.
  std::string out;
  out.reserve(kOut + 4096);
  std::vector<int> open;
  int blocks = 0;
  for (const std::string& chunk : chunks_) {
    const std::string_view text = chunk;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t lineEnd = text.find('\n', start);
      const bool broken = lineEnd != std::string_view::npos;
      if (!broken) lineEnd = text.size();
      std::size_t column = 0;
      for (;;) {
        const std::size_t tab = text.find('\t', start);
        if (tab == std::string_view::npos || tab >= lineEnd) break;
        if (column == open.size()) open.push_back(blocks++);
        out.append(text.substr(start, tab - start));
        writePadding(out, countWidth(text.data() + start, tab - start),
                     blockWidths_[open[column]]);
        ++column;
        start = tab + 1;
      }
      out.append(text.substr(start, lineEnd - start));
      open.resize(std::min(open.size(), column));
      if (broken) out.push_back('\n');
      start = lineEnd + 1;
      if (out.size() >= kOut) {
        out_.write(out.data(), static_cast<std::streamsize>(out.size()));
        out.clear();
      }
    }
  }
  out_.write(out.data(), static_cast<std::streamsize>(out.size()));

  chunks_.clear();
  chunks_.emplace_back();
  cellBegin_ = 0;
  lineColumns_ = 0;
  open_.clear();
  blockWidths_.clear();
}

}  // namespace kelv::jsontabwriter
