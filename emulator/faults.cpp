// Parsing and choosing the faults of --fail.
#include "emulator/faults.h"

#include <cctype>
#include <charconv>

namespace kelv::emulator {
namespace {

// Every refusal quotes the whole rule as written, even when only its share or path is at fault,
// and keeps the form that ParseFaultRule promises in the header.
Err invalid(const std::string& text, const std::string& reason) {
  return NewError("invalid fault rule " + text + ": " + reason);
}

bool isMethodName(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!std::isupper(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Accepts text only if the number uses it up: "500x" stops before the x, so last differs from end.
// A minus sign does parse, so the callers check the range themselves.
template <typename Number>
bool parseWhole(std::string_view text, Number* value) {
  const char* end = text.data() + text.size();
  auto [last, failure] = std::from_chars(text.data(), end, *value);
  return !text.empty() && failure == std::errc() && last == end;
}

Err parseAction(const std::string& text, std::string_view action, FaultRule* rule) {
  if (action == "drop") {
    rule->kind = FaultRule::Kind::kDrop;
  } else if (action == "drop-after") {
    rule->kind = FaultRule::Kind::kDropAfter;
  } else if (action.rfind("slow:", 0) == 0) {
    rule->kind = FaultRule::Kind::kSlow;
    if (!parseWhole(action.substr(5), &rule->slowMillis) || rule->slowMillis < 0 ||
        rule->slowMillis > 600000) {
      return invalid(text, "slow:MS needs whole milliseconds from 0 to 600000");
    }
  } else {
    // Whatever is not one of the named actions is read as a status, so a misspelt word such as
    // "dorp" ends in the error that lists all the choices.
    rule->kind = FaultRule::Kind::kStatus;
    if (!parseWhole(action, &rule->status) || rule->status < 400 || rule->status > 599) {
      return invalid(text,
                     "the action must be a status from 400 to 599, drop, drop-after or "
                     "slow:MS");
    }
  }
  return nullptr;
}

Err parseShare(const std::string& text, std::string_view share, FaultRule* rule) {
  const char* end = share.data() + share.size();
  auto [last, failure] = std::from_chars(share.data(), end, rule->share);
  // The range test is written as a negation so that "nan", which from_chars accepts, is refused
  // too: each comparison with it is false.
  if (share.empty() || failure != std::errc() || last != end ||
      !(rule->share > 0 && rule->share <= 1)) {
    return invalid(text, "the share after @ must be a number greater than 0 and at most 1");
  }
  return nullptr;
}

}  // namespace

bool FaultRule::Matches(std::string_view requestMethod, std::string_view requestPath) const {
  if (!method.empty() && method != requestMethod) return false;
  // substr cuts at the end of a shorter request path, which then simply compares unequal. An empty
  // path with prefix set equals the empty start of every request.
  if (prefix) return requestPath.substr(0, path.size()) == path;
  return requestPath == path;
}

std::string FaultRule::Name() const {
  switch (kind) {
    case Kind::kStatus: return std::to_string(status);
    case Kind::kDrop: return "drop";
    case Kind::kDropAfter: return "drop-after";
    case Kind::kSlow: return "slow:" + std::to_string(slowMillis);
  }
  return "";
}

Err ParseFaultRule(const std::string& text, FaultRule* rule) {
  *rule = FaultRule{};
  rule->text = text;
  // The last = splits the rule, so a path may hold one itself: "/a=b=500" gives the path "/a=b"
  // and the action "500".
  const size_t eq = text.rfind('=');
  if (eq == std::string::npos) return invalid(text, "expected [METHOD ]PATH=ACTION[@SHARE]");
  std::string_view target(text.data(), eq);
  std::string_view action(text.data() + eq + 1, text.size() - eq - 1);
  // The share is cut off first because parseAction needs the bare action. Only the part after = is
  // searched, so an @ in the path stays there.
  if (size_t at = action.find('@'); at != std::string_view::npos) {
    if (Err err = parseShare(text, action.substr(at + 1), rule)) return err;
    action = action.substr(0, at);
  }
  if (Err err = parseAction(text, action, rule)) return err;
  if (size_t space = target.find(' '); space != std::string_view::npos) {
    std::string_view method = target.substr(0, space);
    if (method != "*" && !isMethodName(method)) {
      return invalid(text, "the method must be upper-case letters or *");
    }
    // For * the method stays empty, which Matches takes as any method.
    if (method != "*") rule->method = std::string(method);
    target = target.substr(space + 1);
  }
  if (target.empty()) return invalid(text, "the path is missing");
  if (target != "*" && target.front() != '/') {
    return invalid(text, "the path must begin with / or be *");
  }
  if (target.find_first_of(" \t") != std::string_view::npos) {
    return invalid(text, "the path must not hold blanks");
  }
  if (target.back() == '*') {
    rule->prefix = true;
    target.remove_suffix(1);
  }
  if (target.find('*') != std::string_view::npos) {
    return invalid(text, "* may stand only at the end of the path");
  }
  rule->path = std::string(target);
  return nullptr;
}

Faults::Faults(std::vector<FaultRule> rules, uint64_t seed)
    : rules_(std::move(rules)), generator_(seed) {}

// The returned pointer leads into rules_, which no method changes after construction, so it holds
// as long as this object does. For the same reason the lock guards only the generator.
const FaultRule* Faults::Pick(std::string_view method, std::string_view path) {
  if (rules_.empty()) return nullptr;
  double draw = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // 53 random bits: a double in [0, 1) that a given seed gives alike on every platform.
    draw = static_cast<double>(generator_() >> 11) * 0x1.0p-53;
  }
  double total = 0;
  for (const FaultRule& rule : rules_) {
    if (!rule.Matches(method, path)) continue;
    total += rule.share;
    // With two matching rules of shares 0.25 and 0.5, a draw of 0.1 picks the first, 0.6 the
    // second (total 0.75), and 0.8 neither. A share of 1 leaves nothing for later rules, since the
    // draw stays below 1.
    if (draw < total) return &rule;
  }
  return nullptr;
}

}  // namespace kelv::emulator
