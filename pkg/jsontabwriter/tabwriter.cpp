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

TabWriter::TabWriter(std::ostream& out, TabSettings settings) : out_(out), settings_(settings) {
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
    buf_.append(p, stop);
    if (stop == end) break;
    endCell(*stop == '\t');
    p = stop + 1;
  }
}

void TabWriter::WriteCell(std::string_view text) {
  Write(text);
  endCell(true);
}

// Ends the cell being written, either at a tab (a cell of the next column) or at a line
// break (the last segment of the line, which belongs to no column).
void TabWriter::endCell(bool terminatedByTab) {
  const std::size_t size = buf_.size() - cellBegin_;
  const int width = countWidth(buf_.data() + cellBegin_, size);
  cellBegin_ = buf_.size();
  if (!terminatedByTab) {
    cells_.push_back({size, width, -1});
    lineEnds_.push_back(cells_.size());
    // The blocks of the columns this line has no cell in end above it.
    open_.resize(std::min(open_.size(), lineColumns_));
    lineColumns_ = 0;
    return;
  }
  const std::size_t column = lineColumns_++;
  if (column == open_.size()) {
    open_.push_back(static_cast<int>(blockWidths_.size()));
    blockWidths_.push_back(settings_.minWidth);
  }
  const int block = open_[column];
  blockWidths_[block] = std::max(blockWidths_[block], width + settings_.padding);
  cells_.push_back({size, width, block});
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
  const bool partial = cellBegin_ < buf_.size() || lineColumns_ > 0;
  if (partial) endCell(false);

  constexpr std::size_t kChunk = 1 << 16;
  std::string chunk;
  chunk.reserve(kChunk + 4096);
  std::size_t offset = 0;
  std::size_t cell = 0;
  for (std::size_t line = 0; line < lineEnds_.size(); ++line) {
    for (; cell < lineEnds_[line]; ++cell) {
      const Cell& c = cells_[cell];
      chunk.append(buf_, offset, c.size);
      offset += c.size;
      if (c.block >= 0) writePadding(chunk, c.width, blockWidths_[c.block]);
    }
    if (line + 1 < lineEnds_.size() || !partial) chunk.push_back('\n');
    if (chunk.size() >= kChunk) {
      out_.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      chunk.clear();
    }
  }
  out_.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));

  buf_.clear();
  cellBegin_ = 0;
  cells_.clear();
  lineEnds_.clear();
  lineColumns_ = 0;
  open_.clear();
  blockWidths_.clear();
}

}  // namespace kelv::jsontabwriter
