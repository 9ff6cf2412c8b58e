// Environment variables changed for a scope and put back as they were.
//
//   kelv::testing::ScopedEnv url("KELVORA_URL", "http://127.0.0.1:1");
//   kelv::testing::ScopedEnv env({{"KELVORA_TOKEN", "T"}, {"KELVORA_URL", std::nullopt}});
//   kelv::testing::ScopedTimeZone utc("UTC");   // TZ set and tzset() called
//
// The process environment is shared by every thread: change it from one thread at a time,
// while no other thread reads it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelv::testing {

// Sets each given variable (an std::nullopt value unsets it) on construction and restores
// every one of them in the destructor: a variable that existed gets its old value back, one
// that did not is removed. Not copyable, not movable.
class ScopedEnv {
 public:
  ScopedEnv(const std::string& name, std::optional<std::string> value);
  explicit ScopedEnv(const std::map<std::string, std::optional<std::string>>& values);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // Sets (or with std::nullopt unsets) one more variable for the rest of the scope; a name
  // already changed by this object keeps the value it had before the first change.
  void Set(const std::string& name, const std::optional<std::string>& value);

 private:
  // The value of each changed variable before this object's first change, in that order.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Sets TZ to `zone` and makes the C library read it (tzset), so that local dates print in a
// known zone; the destructor restores TZ and calls tzset again. Not copyable.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const std::string& zone);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<ScopedEnv> tz_;
};

}  // namespace kelv::testing
