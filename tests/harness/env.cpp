// Environment variables changed for a scope and put back as they were.
#include "tests/harness/env.h"

#include <cstdlib>
#include <ctime>

namespace kelv::testing {

namespace {

void assign(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

}  // namespace

ScopedEnv::ScopedEnv(const std::string& name, std::optional<std::string> value) {
  Set(name, value);
}

ScopedEnv::ScopedEnv(const std::map<std::string, std::optional<std::string>>& values) {
  for (const auto& [name, value] : values) Set(name, value);
}

ScopedEnv::~ScopedEnv() {
  // Each name is saved once, so the order of restoring does not matter.
  for (const auto& [name, value] : saved_) assign(name, value);
}

void ScopedEnv::Set(const std::string& name, const std::optional<std::string>& value) {
  bool seen = false;
  // With A=1 outside, Set(A, 2) then Set(A, 3) saves only 1, which the destructor puts back.
  for (const auto& entry : saved_) seen = seen || entry.first == name;
  if (!seen) {
    const char* old = std::getenv(name.c_str());
    // The old value is copied before assign runs, since changing the variable can invalidate the
    // pointer from getenv.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  assign(name, value);
}

ScopedTimeZone::ScopedTimeZone(const std::string& zone) {
  tz_.emplace("TZ", zone);
  tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  // TZ must be restored before tzset reads it; left to member destruction, that would happen only
  // after this body.
  tz_.reset();
  tzset();
}

}  // namespace kelv::testing
