/*
 * Resolves a setting name to text by trying several sources in turn, with GetBool reading that
 * text as a truth value. Both maps are keyed in lower case, so writes and reads must all go
 * through lower. Options are held as pointers and read only at lookup time, so a call made after
 * parsing sees what the command line stored.
 */
#include "pkg/cli/binder.h"

#include "pkg/text/ascii.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>

namespace kelv::cli {
namespace {

using text::lower;

std::string upper(std::string s) {
  // The unsigned char parameter matters: std::toupper is undefined for negative values, which a
  // plain char can hold.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

std::string flagText(const Flag& flag) {
  switch (flag.kind) {
    case FlagKind::String: return flag.stringTarget ? *flag.stringTarget : "";
    case FlagKind::Bool: return flag.boolTarget && *flag.boolTarget ? "true" : "false";
    case FlagKind::Int:
      if (flag.int64Target) return std::to_string(*flag.int64Target);
      return flag.intTarget ? std::to_string(*flag.intTarget) : "0";
  }
  return "";
}

bool truthy(const std::string& text) {
  return text == "1" || text == "t" || text == "T" || text == "TRUE" || text == "true" ||
         text == "True";
}

}  // namespace

void Binder::SetDefault(const std::string& key, const std::string& value) {
  defaults_[lower(key)] = value;
}

void Binder::BindFlag(const std::string& key, const Flag* flag) { flags_[lower(key)] = flag; }

std::string Binder::GetString(const std::string& key) const {
  const std::string k = lower(key);
  auto bound = flags_.find(k);
  if (bound != flags_.end() && bound->second->changed) return flagText(*bound->second);
  // Only letter case changes, so the key "log-level" is looked up as LOG-LEVEL, dash included.
  if (const char* env = std::getenv(upper(k).c_str()); env != nullptr && *env != '\0') return env;
  if (auto def = defaults_.find(k); def != defaults_.end()) return def->second;
  if (bound != flags_.end()) return flagText(*bound->second);
  return "";
}

bool Binder::GetBool(const std::string& key) const { return truthy(GetString(key)); }

}  // namespace kelv::cli
