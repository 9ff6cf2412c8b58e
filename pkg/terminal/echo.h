// Echo off on one terminal for a while, put back on every way out, a signal included.
#pragma once

#include <signal.h>
#include <termios.h>

#include <cstddef>
#include <iterator>

#include "pkg/errors/errors.h"

namespace kelv::terminal {

// Turns echo off on the terminal `fd` for the guard's lifetime: ECHO cleared, and ICANON,
// ISIG and ICRNL set, so that a line is still read whole, Ctrl-C still ends the process and
// Return still ends the line. The destructor puts the terminal's settings back as they were
// and the previous actions of SIGINT, SIGTERM, SIGHUP and SIGQUIT too.
//
// Should one of those signals arrive meanwhile, the guard's handler puts the settings back,
// gives the signal its previous action again and raises it, so the signal then takes the
// course it would have taken without the guard (by default the process ends by it). A
// signal the process ignores stays ignored. The handler makes only async-signal-safe calls.
//
// One guard at a time in a process, since the signal handler knows one terminal: a second
// guard while one lives fails (see err()) and changes nothing.
class EchoOff {
 public:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

  explicit EchoOff(int fd);
  ~EchoOff();

  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

  // Null when echo is off. Otherwise the reason the terminal gave, as std::strerror words it
  // ("Inappropriate ioctl for device" for a descriptor that is no terminal), or "echo is
  // already off under another guard". When the settings could not be read or another guard
  // lives, nothing was changed; when only the change was refused, the destructor still puts
  // everything back.
  const Err& err() const { return err_; }

 private:
  void installHandler(size_t i);

  int fd_ = -1;
  struct termios saved_ {};
  bool installed_[std::size(kSignals)] = {};
  Err err_;
};

}  // namespace kelv::terminal
