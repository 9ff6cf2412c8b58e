// Text from outside shown on a terminal as text: control characters escaped, never obeyed.
#pragma once

#include <cstddef>
#include <cstdio>
#include <streambuf>
#include <string>
#include <string_view>

namespace kelv::terminal {

// The escaping, fed piece by piece. Kept as they are: printable ASCII, "\n", "\t" and valid
// UTF-8 of U+00A0 and above (accents, CJK, emoji). Escaped:
//   "\r"                                   as \r
//   other bytes below 0x20, and DEL 0x7f   as \xHH (two lower-case hex digits: \x1b)
//   the C1 controls U+0080..U+009F         as \u0080..\u009f
//   a byte that is not part of valid UTF-8 as \xHH (a lone 0x9b is a CSI to some terminals;
//     overlong forms, surrogates and code points past U+10FFFF count as invalid)
// A backslash is left alone: an escape shown is only ever text, whatever its source.
class Escaper {
 public:
  // Appends the shown form of `bytes` to `out`. A UTF-8 sequence still unfinished at the end
  // is held (at most 3 bytes) and completed or refused by the next call.
  void Write(std::string_view bytes, std::string& out);
  // Appends the held bytes, each escaped as \xHH (a sequence cut off for good), and forgets
  // them.
  void Finish(std::string& out);

 private:
  void writeByte(unsigned char byte, std::string& out);
  void continueSequence(unsigned char byte, std::string& out);
  void emitHeld(std::string& out);

  unsigned char held_[4] = {};
  size_t heldSize_ = 0;
  size_t needed_ = 0;  // the length of the held sequence once complete
};

// `text` in the escaped form of Escaper, cut-off sequence at the end included.
std::string Printable(std::string_view text);

// A stream buffer that passes everything written through it to `target` in the escaped
// form. It buffers nothing but a held unfinished UTF-8 sequence: each write reaches the
// target at once, so flushing the stream (sync) flushes the target and keeps the order with
// other writers of the target's descriptor. The destructor passes held bytes on escaped and
// syncs the target. `target` must outlive the buffer. One thread.
class PrintableBuf final : public std::streambuf {
 public:
  explicit PrintableBuf(std::streambuf* target);
  ~PrintableBuf() override;
  PrintableBuf(const PrintableBuf&) = delete;
  PrintableBuf& operator=(const PrintableBuf&) = delete;

  // The unfiltered buffer, for bytes that must reach the terminal as they are.
  std::streambuf* Target() const { return target_; }

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  bool pass(std::string_view bytes);

  std::streambuf* target_;
  Escaper escaper_;
  std::string shown_;  // reused between writes
};

// While it lives, the C library's `stderr` (through which the levelled logger writes its
// lines) is an unbuffered stream that writes the escaped form of its bytes to file
// descriptor 2; the destructor puts the previous `stderr` back. File descriptor 2 itself,
// and std::cerr (bound to the previous stream when the program started), are not changed.
// Should the stream not be made, `stderr` stays as it was. One at a time, from the thread
// that logs.
class PrintableStderr {
 public:
  PrintableStderr();
  ~PrintableStderr();
  PrintableStderr(const PrintableStderr&) = delete;
  PrintableStderr& operator=(const PrintableStderr&) = delete;

 private:
  std::FILE* saved_ = nullptr;
  std::FILE* filtered_ = nullptr;
};

}  // namespace kelv::terminal
