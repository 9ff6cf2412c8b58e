#include "pkg/jsontabwriter/tabwriter.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelv::jsontabwriter {
namespace {

// The tab width has no effect while the padding character is a space.
constexpr TabSettings kSpaces{.minWidth = 0, .tabWidth = 8, .padding = 1, .padChar = ' '};

// The pieces are written one by one but flushed together, so they form one text and share column
// blocks across piece boundaries.
std::string layOut(TabSettings settings, const std::vector<std::string>& pieces) {
  std::ostringstream out;
  TabWriter tw(out, settings);
  for (const std::string& piece : pieces) tw.Write(piece);
  tw.Flush();
  return out.str();
}

TEST(TabWriter, AlignsColumnBlocksWithSpaces) {
  struct Case {
    const char* name;
    TabSettings settings;
    std::string in;
    std::string out;
  };
  // Settings in braces are minimum width, tab width, padding and padding character. In the case
  // with fewer cells, the first column is one block over three lines, 4 + 1 = 5 wide, while the
  // second column's block ends at the short line: b gets a width of 2 and "longer" starts a new
  // block of 7.
  const Case cases[] = {
      {"columns; the text after the last tab is not padded", kSpaces, "a\tb\tc\naaa\tbb\tc\n",
       "a   b  c\naaa bb c\n"},
      {"a line without tabs ends every block above it", kSpaces, "a\tx\n-\nlonger\tx\n",
       "a x\n-\nlonger x\n"},
      {"a line with fewer cells ends only the blocks to its right", kSpaces,
       "a\tb\tc\nx\ty\nlong\tlonger\tz\n", "a    b c\nx    y\nlong longer z\n"},
      {"an empty line ends blocks too", kSpaces, "aaaa\tx\n\nb\tx\n", "aaaa x\n\nb x\n"},
      {"minimum width applies to empty cells", {4, 8, 1, ' '}, "\ta\n\tb\n", "    a\n    b\n"},
      {"the minimum wins over a narrow column",
       {6, 8, 1, ' '},
       "ab\tx\na\tx\n",
       "ab    x\na     x\n"},
      {"the widest cell plus padding wins over the minimum",
       {3, 8, 2, ' '},
       "abcde\tx\nab\tx\n",
       "abcde  x\nab     x\n"},
      {"the last line keeps its missing line break", kSpaces, "a\tb\nccc\td", "a   b\nccc d"},
      {"a last line of one open cell", kSpaces, "a\tb\nccc\t", "a   b\nccc "},
      {"widths count code points, not bytes", kSpaces, "é\tx\n日本\tx\nab\tx\n",
       "é  x\n日本 x\nab x\n"},
      {"an invalid byte counts as one position", kSpaces, "\xff\xfe\tx\nabc\tx\n",
       "\xff\xfe  x\nabc x\n"},
      {"long ASCII runs and a late multibyte character", kSpaces,
       "abcdefghijklmnop\tx\nabcdefghijklmnoé\tx\n", "abcdefghijklmnop x\nabcdefghijklmnoé x\n"},
      {"negative settings count as zero", {-3, 8, -2, ' '}, "ab\tx\na\tx\n", "abx\na x\n"},
      {"nothing written, nothing printed", kSpaces, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(layOut(c.settings, {c.in}), c.out);
  }
}

TEST(TabWriter, PadsWithTabsRoundedUpToTheTabWidth) {
  struct Case {
    const char* name;
    TabSettings settings;
    std::string in;
    std::string out;
  };
  // In the first case "Name:" is 5 wide, so 11 positions are missing up to 16 and take two tabs,
  // while "Created:" is 8 wide and needs just one.
  const Case cases[] = {
      // Widest label 8 + 1 = 9, rounded up to 16.
      {"labels of a report",
       {8, 8, 1, '\t'},
       "Name:\tdev\nCreated:\tx\nAlarms:\ty\n",
       "Name:\t\tdev\nCreated:\tx\nAlarms:\t\ty\n"},
      {"a short column stays at the minimum",
       {8, 8, 1, '\t'},
       "ab\tx\nabcdef\tx\n",
       "ab\tx\nabcdef\tx\n"},
      // abc + 2 = 5, rounded up to 8: 5 positions missing after abc take two tabs.
      {"rounding with a tab width of 4", {0, 4, 2, '\t'}, "abc\tx\na\tx\n", "abc\t\tx\na\t\tx\n"},
      {"empty cells become one tab each",
       {8, 8, 1, '\t'},
       "\t\tx\nQuotas:\t\n",
       "\t\tx\nQuotas:\t\n"},
      // Without padding, a text as wide as the stop (abcd, and the empty cell of width 0)
      // is still followed by a tab.
      {"a cell at its stop still ends with a tab",
       {0, 4, 0, '\t'},
       "abcd\tx\n\ty\n\t\t\n",
       "abcd\tx\n\ty\n\t\t\n"},
      {"a tab width of 0 cannot pad", {0, 0, 1, '\t'}, "a\tb\n", "ab\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(layOut(c.settings, {c.in}), c.out);
  }
}

TEST(TabWriter, PiecesMayEndAnywhere) {
  // Cells, lines and even a multibyte character split over several writes.
  const std::vector<std::string> pieces = {"\xc3", "\xa9", "\t", "x\nab", "\tx", "\n"};
  // The width is counted when the cell ends, over all its buffered bytes. Counting at each write
  // would make the two halves of é two invalid bytes, and the line would get one space too few.
  EXPECT_EQ(layOut(kSpaces, pieces), "é  x\nab x\n");
}

TEST(TabWriter, WriteCellEndsTheCellWithATab) {
  std::ostringstream out;
  TabWriter tw(out, kSpaces);
  tw.WriteCell("a");
  tw.WriteCell("b");
  tw.Write("\n");
  tw.WriteCell("ccc");
  tw.WriteCell("d");
  tw.Write("\n");
  tw.Flush();
  // The last cell of each line is padded too, since WriteCell ends it with a tab; text left after
  // the last tab would not be.
  EXPECT_EQ(out.str(), "a   b \nccc d \n");
}

TEST(TabWriter, PrintsNothingBeforeFlushAndStartsAfreshAfterIt) {
  std::ostringstream out;
  TabWriter tw(out, kSpaces);
  tw.Write("a\tb\n");
  EXPECT_EQ(out.str(), "");
  tw.Flush();
  // Were the first block still open, this line would join it; after a flush it starts its own. The
  // second of the two flushes below finds nothing buffered and must add nothing.
  tw.Write("longer\tb\n");
  tw.Flush();
  tw.Flush();
  EXPECT_EQ(out.str(), "a b\nlonger b\n");
}

TEST(TabWriter, ManyLinesAcrossOutputChunks) {
  // Enough text to be written out in several pieces; the one wide cell at the end
  // widens its whole block.
  std::string in;
  // The wide cell sets the column to 20 + 1 = 21, so each r is followed by 20 spaces, from the
  // very first line. That holds only if widths are settled before any output starts. The 20000
  // lines of 23 bytes come to 460000 bytes, several times the 65536 at which Flush hands a chunk
  // to the stream.
  std::string expected;
  const std::string wide(20, 'w');
  for (int i = 0; i < 20000; ++i) {
    in += "r\tv\n";
    expected += "r" + std::string(20, ' ') + "v\n";
  }
  in += wide + "\tv\n";
  // The widest cell gets the padding alone, a single space.
  expected += wide + " v\n";
  EXPECT_EQ(layOut(kSpaces, {in}), expected);
}

TEST(TabWriter, BlocksAcrossTheChunksTheTextIsHeldIn) {
  // Over a megabyte of text on each side of a line without tabs, which ends the first block:
  // a wide cell before it widens only the lines above, one after it only the lines below,
  // wherever the held text was cut into chunks.
  std::string in;
  std::string expected;
  for (int i = 0; i < 150000; ++i) {
    in += "r\tvalue\n";
    expected += "r" + std::string(10, ' ') + "value\n";
  }
  in += "wwwwwwwwww\tv\n-\n";
  expected += "wwwwwwwwww v\n-\n";
  for (int i = 0; i < 150000; ++i) {
    in += "\xC3\xA9\tx\n";
    expected += "\xC3\xA9" + std::string(6, ' ') + "x\n";
  }
  in += "wwwwww\tx";
  expected += "wwwwww x";
  EXPECT_EQ(layOut(kSpaces, {in}), expected);
}

}  // namespace
}  // namespace kelv::jsontabwriter
