// Tests of the escaping: a table of texts, the same texts cut at every place on the way
// through the stream buffer, its flushing, and the filtered stdio stderr.
#include "pkg/terminal/printable.h"

#include <glog/logging.h>
#include <gtest/gtest.h>

#include <iostream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/run.h"

namespace kelv::terminal {
namespace {

struct Case {
  const char* name;
  std::string text;
  std::string shown;
};

// Each text, and how a terminal is to be shown it. A text with a NUL is made with its size.
const Case kCases[] = {
    {"plain text, tabs and line breaks", "name\tstate\nweb\tready\n", "name\tstate\nweb\tready\n"},
    {"empty", "", ""},
    {"a window title and a bell", "evil\x1b]0;owned\x07!", "evil\\x1b]0;owned\\x07!"},
    {"a carriage return that would overwrite the line", "ok\rFAKE", "ok\\rFAKE"},
    {"clear screen", "\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},
    {"NUL, backspace, form feed, vertical tab, DEL", std::string("a\0b\bc\fd\ve\x7f", 10),
     "a\\x00b\\x08c\\x0cd\\x0be\\x7f"},
    {"every C0 edge", "\x01\x1f ", "\\x01\\x1f "},
    {"C1 controls in UTF-8", "\xc2\x80|\xc2\x9b|\xc2\x9f", "\\u0080|\\u009b|\\u009f"},
    {"the first character past C1 is kept", "\xc2\xa0\xc2\xbf", "\xc2\xa0\xc2\xbf"},
    {"accents, CJK and emoji are kept", "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x9a\x80",
     "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x9a\x80"},
    {"the highest code point is kept", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
    {"an 8-bit CSI",
     "a\x9b"
     "31mb",
     "a\\x9b31mb"},
    {"stray continuation bytes", "\x80\xbf", "\\x80\\xbf"},
    {"overlong forms", "\xc0\x80 \xc1\xbf \xe0\x80\x80 \xf0\x80\x80\x80",
     "\\xc0\\x80 \\xc1\\xbf \\xe0\\x80\\x80 \\xf0\\x80\\x80\\x80"},
    {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
    {"past U+10FFFF", "\xf4\x90\x80\x80 \xf5\xff", "\\xf4\\x90\\x80\\x80 \\xf5\\xff"},
    {"a sequence cut short by ASCII", "\xe2\x82x", "\\xe2\\x82x"},
    {"a sequence cut short by a control", "\xe2\x1b", "\\xe2\\x1b"},
    {"a sequence cut short by the start of another", "\xe2\xc3\xa9", "\\xe2\xc3\xa9"},
    {"a sequence cut short by a C1 control", "\xf0\x9f\xc2\x9b", "\\xf0\\x9f\\u009b"},
    {"a sequence cut off at the end", "ok\xf0\x9f\x9a", "ok\\xf0\\x9f\\x9a"},
    {"a backslash stays", "C:\\x1b", "C:\\x1b"},
};

TEST(Printable, EscapesControlsAndInvalidBytesAndKeepsText) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Printable(c.text), c.shown);
  }
}

// Writes `pieces` through a PrintableBuf onto a string and returns what reached it.
std::string throughBuf(const std::vector<std::string>& pieces) {
  std::stringbuf target;
  {
    PrintableBuf filter(&target);
    std::ostream stream(&filter);
    for (const std::string& piece : pieces) stream << piece;
  }
  return target.str();
}

TEST(PrintableBuf, GivesTheSameTextWhereverTheWritesCutIt) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (size_t cut = 0; cut <= c.text.size(); ++cut) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      EXPECT_EQ(throughBuf({c.text.substr(0, cut), c.text.substr(cut)}), c.shown);
    }
    std::vector<std::string> bytes;
    for (char byte : c.text) bytes.emplace_back(1, byte);
    EXPECT_EQ(throughBuf(bytes), c.shown) << "one byte at a time";
    // Single characters go through overflow() rather than xsputn().
    std::stringbuf target;
    {
      PrintableBuf filter(&target);
      std::ostream stream(&filter);
      for (char byte : c.text) stream.put(byte);
    }
    EXPECT_EQ(target.str(), c.shown) << "put()";
  }
}

// A target that records how often it was synced.
class CountingBuf : public std::stringbuf {
 public:
  int syncs = 0;

 protected:
  int sync() override {
    ++syncs;
    return 0;
  }
};

TEST(PrintableBuf, PassesEachWriteOnAtOnceAndFlushesTheTarget) {
  CountingBuf target;
  {
    PrintableBuf filter(&target);
    EXPECT_EQ(filter.Target(), &target);
    std::ostream stream(&filter);
    stream << "a\x1b";
    EXPECT_EQ(target.str(), "a\\x1b") << "before any flush";
    EXPECT_EQ(target.syncs, 0);
    stream << std::flush;
    EXPECT_EQ(target.syncs, 1);
    // Half a euro sign is held, even through a flush, until its last byte comes.
    stream << "\xe2\x82" << std::flush;
    EXPECT_EQ(target.str(), "a\\x1b");
    stream << "\xac\n";
    EXPECT_EQ(target.str(), "a\\x1b\xe2\x82\xac\n");
    stream << "\xe2";
    EXPECT_TRUE(stream.good());
  }
  EXPECT_EQ(target.str(), "a\\x1b\xe2\x82\xac\n\\xe2") << "the cut-off byte, at the end";
  EXPECT_EQ(target.syncs, 3);
}

// A target that takes nothing.
class FullBuf : public std::streambuf {
 protected:
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
  int_type overflow(int_type) override { return traits_type::eof(); }
};

TEST(PrintableBuf, AFailingTargetFailsTheStream) {
  FullBuf target;
  PrintableBuf filter(&target);
  std::ostream stream(&filter);
  stream << "text";
  EXPECT_TRUE(stream.bad());
  std::ostream single(&filter);
  single.put('x');
  EXPECT_TRUE(single.bad());
}

TEST(PrintableStderr, EscapesStdioStderrOnlyWhileItLives) {
  FLAGS_logtostderr = true;
  testing::StderrCapture capture;
  std::fputs("before\x1b\n", stderr);
  {
    PrintableStderr filtered;
    std::fputs("stdio\x1b]0;t\x07\r\n", stderr);
    std::fputs("\xe2\x82", stderr);  // a character cut across two writes
    std::fputs("\xac\n", stderr);
    LOG(WARNING) << "logged \xc2\x9b"
                 << "2J";
    std::cerr << "cerr\x1b\n" << std::flush;  // a stream of its own, not filtered here
  }
  std::fputs("after\x1b\n", stderr);
  const std::string seen = capture.Finish();
  EXPECT_NE(seen.find("before\x1b\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("stdio\\x1b]0;t\\x07\\r\n\xe2\x82\xac\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("] logged \\u009b2J\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("cerr\x1b\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("after\x1b\n"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("\x07"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("\xc2\x9b"), std::string::npos) << seen;
}

}  // namespace
}  // namespace kelv::terminal
