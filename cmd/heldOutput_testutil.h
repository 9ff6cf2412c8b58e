// A stream buffer for the tests of what reaches a terminal: it holds what is written until
// it is flushed, as the buffer of a process's standard output does, so that text drawn on
// the screen before a flush shows up in front of what was written earlier.
#pragma once

#include <functional>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>

namespace kelv::cmd {

class HeldBuffer final : public std::streambuf {
 public:
  // `show` puts the flushed text on the screen and says whether all of it got there.
  explicit HeldBuffer(std::function<bool(std::string_view)> show) : show_(std::move(show)) {}

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) held_ += traits_type::to_char_type(c);
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* text, std::streamsize size) override {
    held_.append(text, static_cast<size_t>(size));
    return size;
  }
  int sync() override {
    const bool shown = show_(held_);
    held_.clear();
    return shown ? 0 : -1;
  }

 private:
  std::function<bool(std::string_view)> show_;
  std::string held_;
};

}  // namespace kelv::cmd
