// The escaping of control characters, its stream buffer and its stdio stream.
#include "pkg/terminal/printable.h"

#include "pkg/text/utf8.h"

#include <unistd.h>

#include <cerrno>
#include <memory>

namespace kelv::terminal {
namespace {

// Lower case, so that ESC is shown as \x1b; the index is a nibble, 0 to 15.
constexpr char kHex[] = "0123456789abcdef";

void appendHex(const char* prefix, unsigned char byte, std::string& out) {
  out += prefix;
  out += kHex[byte >> 4];
  out += kHex[byte & 0xf];
}

// Bytes passed on without a look at the next one: printable ASCII, "\n" and "\t".
bool isPlain(unsigned char byte) {
  return (byte >= 0x20 && byte < 0x7f) || byte == '\n' || byte == '\t';
}

// A write may take only part of the bytes, so the loop drops what went out and tries the rest. An
// interrupted call is repeated; a result of zero counts as failure, which keeps the loop from
// spinning.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// The state of the filtered stdio stream.
struct StderrCookie {
  Escaper escaper;
  std::string shown;
};

ssize_t cookieWrite(void* cookie, const char* data, size_t size) {
  auto* state = static_cast<StderrCookie*>(cookie);
  state->shown.clear();
  state->escaper.Write(std::string_view(data, size), state->shown);
  if (!writeAll(STDERR_FILENO, state->shown)) return -1;
  // Counts the caller's bytes, not those shown: a lone ESC arrives as one byte and leaves as four,
  // and a held lead byte leaves as none.
  return static_cast<ssize_t>(size);
}

// Takes the state back from the stream, so it is freed whether or not the last write succeeds.
int cookieClose(void* cookie) {
  std::unique_ptr<StderrCookie> state(static_cast<StderrCookie*>(cookie));
  state->shown.clear();
  state->escaper.Finish(state->shown);
  return writeAll(STDERR_FILENO, state->shown) ? 0 : EOF;
}

}  // namespace

void Escaper::Write(std::string_view bytes, std::string& out) {
  size_t i = 0;
  while (i < bytes.size()) {
    // The fast path needs an empty hold: after an unfinished sequence even a plain byte must go
    // through writeByte, which first shows the held bytes as escapes.
    if (heldSize_ == 0) {
      // Runs of plain text, by far the most of it, are copied whole.
      size_t end = i;
      while (end < bytes.size() && isPlain(static_cast<unsigned char>(bytes[end]))) ++end;
      out.append(bytes.substr(i, end - i));
      i = end;
      // The run may have reached the end, where there is no bytes[i] to read.
      if (i == bytes.size()) break;
    }
    writeByte(static_cast<unsigned char>(bytes[i]), out);
    ++i;
  }
}

void Escaper::Finish(std::string& out) {
  for (size_t k = 0; k < heldSize_; ++k) appendHex("\\x", held_[k], out);
  heldSize_ = 0;
  needed_ = 0;
}

void Escaper::writeByte(unsigned char byte, std::string& out) {
  if (heldSize_ > 0) {
    continueSequence(byte, out);
    return;
  }
  if (isPlain(byte)) {
    out += static_cast<char>(byte);
  } else if (byte == '\r') {
    out += "\\r";
  } else if (byte < 0x80) {
    appendHex("\\x", byte, out);  // the other C0 controls and DEL
  } else if (const size_t length = text::SequenceLength(byte); length > 0) {
    // Held, not shown, as only the following bytes tell whether this one begins a valid character.
    held_[0] = byte;
    heldSize_ = 1;
    needed_ = length;
  } else {
    appendHex("\\x", byte, out);
  }
}

void Escaper::continueSequence(unsigned char byte, std::string& out) {
  if (!text::FitsAt(held_[0], heldSize_, byte)) {
    // The held bytes begin no character; the new byte may begin one.
    Finish(out);
    // Goes no deeper than this, since Finish has emptied the hold. With e2 held and c3 arriving,
    // \xe2 is shown and c3 becomes the new held byte.
    writeByte(byte, out);
    return;
  }
  held_[heldSize_++] = byte;
  if (heldSize_ == needed_) emitHeld(out);
}

void Escaper::emitHeld(std::string& out) {
  if (needed_ == 2 && held_[0] == 0xc2 && held_[1] <= 0x9f) {
    appendHex("\\u00", held_[1], out);  // U+0080..U+009F, the C1 controls: C2 80..C2 9F
  } else {
    out.append(reinterpret_cast<const char*>(held_), heldSize_);
  }
  heldSize_ = 0;
  needed_ = 0;
}

std::string Printable(std::string_view text) {
  Escaper escaper;
  std::string out;
  // A lower bound: no byte gets shorter by escaping.
  out.reserve(text.size());
  escaper.Write(text, out);
  escaper.Finish(out);
  return out;
}

PrintableBuf::PrintableBuf(std::streambuf* target) : target_(target) {}

PrintableBuf::~PrintableBuf() {
  shown_.clear();
  escaper_.Finish(shown_);
  // Without a target the held bytes are dropped.
  if (target_ == nullptr) return;
  target_->sputn(shown_.data(), static_cast<std::streamsize>(shown_.size()));
  target_->pubsync();
}

bool PrintableBuf::pass(std::string_view bytes) {
  if (target_ == nullptr) return false;
  shown_.clear();
  escaper_.Write(bytes, shown_);
  const auto size = static_cast<std::streamsize>(shown_.size());
  // When all the bytes were held, size is 0 and the empty write counts as success.
  return target_->sputn(shown_.data(), size) == size;
}

// No put area is ever set, so single characters land here one by one. An eof argument carries no
// character and is answered with success.
PrintableBuf::int_type PrintableBuf::overflow(int_type ch) {
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  const char byte = traits_type::to_char_type(ch);
  return pass(std::string_view(&byte, 1)) ? ch : traits_type::eof();
}

std::streamsize PrintableBuf::xsputn(const char* s, std::streamsize n) {
  if (n <= 0) return 0;
  // All or nothing, counted in source bytes, because a shortfall in escaped bytes has no exact
  // source count.
  return pass(std::string_view(s, static_cast<size_t>(n))) ? n : 0;
}

int PrintableBuf::sync() { return target_ == nullptr ? -1 : target_->pubsync(); }

PrintableStderr::PrintableStderr() {
  // Text still buffered in the old stream goes out ahead of anything the filtered one writes.
  std::fflush(stderr);
  auto cookie = std::make_unique<StderrCookie>();
  const cookie_io_functions_t functions{nullptr, cookieWrite, nullptr, cookieClose};
  filtered_ = ::fopencookie(cookie.get(), "w", functions);
  // The unique_ptr still owns the state here and frees it.
  if (filtered_ == nullptr) return;
  cookie.release();  // the stream's close frees it
  // Unbuffered, as stderr is: each line reaches the terminal when it is written.
  std::setvbuf(filtered_, nullptr, _IONBF, 0);
  saved_ = stderr;
  stderr = filtered_;
}

PrintableStderr::~PrintableStderr() {
  if (filtered_ == nullptr) return;
  // Restored before the close, so stderr never names a closed stream. The close then runs
  // cookieClose, which shows held bytes.
  stderr = saved_;
  std::fclose(filtered_);
}

}  // namespace kelv::terminal
