// Faults on purpose: rules that make chosen requests fail, answer late or lose their connection.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/errors/errors.h"

namespace kelv::emulator {

// One rule, `[METHOD ]PATH=ACTION[@SHARE]`:
//   METHOD  a method (GET, POST, ...; compared exactly) or `*`; absent means any method
//   PATH    a path compared exactly, `*` for every path, or a prefix ending in `*`
//   ACTION  a status from 400 to 599 (answered with {"message": ...}; 429 and 503 carry
//           Retry-After: 1), `drop` (the connection is closed without an answer and the
//           request is not carried out), `drop-after` (carried out, then the connection is
//           closed without an answer) or `slow:MS` (answered MS milliseconds late, MS from 0
//           to 600000)
//   SHARE   the share of the matching requests, in (0, 1]; default 1
struct FaultRule {
  enum class Kind { kStatus, kDrop, kDropAfter, kSlow };
  std::string method;  // empty: any
  std::string path;    // exact, or a prefix when prefix is set; empty with prefix: every path
  bool prefix = false;
  Kind kind = Kind::kStatus;
  int status = 0;
  int slowMillis = 0;
  double share = 1;
  std::string text;  // the rule as written

  bool Matches(std::string_view method, std::string_view path) const;
  // How the request log names the fault: "500", "drop", "drop-after", "slow:2000".
  std::string Name() const;
};

// Parses a rule. Fails with "invalid fault rule RULE: REASON".
Err ParseFaultRule(const std::string& text, FaultRule* rule);

// The rules in the order given and one generator seeded once. Thread-safe.
class Faults {
 public:
  Faults() = default;
  Faults(std::vector<FaultRule> rules, uint64_t seed);

  bool Empty() const { return rules_.empty(); }

  // Draws one number u in [0, 1) for the request (every request draws, in the order the
  // calls arrive, so that a seed replays the same faults for the same sequence of
  // requests), then goes through the rules that match it in their order, adding up their
  // shares: the first whose running total exceeds u applies. Null when none does.
  const FaultRule* Pick(std::string_view method, std::string_view path);

 private:
  std::vector<FaultRule> rules_;
  std::mutex mu_;
  std::mt19937_64 generator_;
};

}  // namespace kelv::emulator
