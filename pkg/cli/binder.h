// A binder of named settings: options bound to keys, environment variables and defaults.
#pragma once

#include <map>
#include <string>

#include "pkg/cli/cli.h"

namespace kelv::cli {

// Keys are case-insensitive. Reading a key yields the first of: the bound option when the
// command line gave it (even with an empty value); the environment variable named by the
// key in upper case, when set and not empty; the registered default; the current value of
// the bound option (its default when not given); otherwise empty (false for a boolean).
class Binder {
 public:
  void SetDefault(const std::string& key, const std::string& value);
  // The flag must outlive the binder (both belong to one command tree).
  void BindFlag(const std::string& key, const Flag* flag);

  std::string GetString(const std::string& key) const;
  // Text read from the environment or a default is true for "1", "t", "T", "TRUE", "true"
  // and "True", false otherwise; a bound boolean option gives its own value.
  bool GetBool(const std::string& key) const;

 private:
  std::map<std::string, std::string> defaults_;
  std::map<std::string, const Flag*> flags_;
};

}  // namespace kelv::cli
