// The option grammar: long and one-letter forms, grouped booleans, "--", typed values.
#include <climits>
#include <cstdint>
#include <optional>
#include <string>

#include "pkg/cli/cli.h"
#include "pkg/cli/internal.h"

namespace kelv::cli::internal {
namespace {

// The match is exact: "tRUE", "yes" and the empty text all give nullopt, which SetFlagValue
// reports as invalid syntax.
std::optional<bool> parseBool(const std::string& text) {
  if (text == "1" || text == "t" || text == "T" || text == "true" || text == "TRUE" ||
      text == "True") {
    return true;
  }
  if (text == "0" || text == "f" || text == "F" || text == "false" || text == "FALSE" ||
      text == "False") {
    return false;
  }
  return std::nullopt;
}

enum class IntProblem { None, Syntax, Range };

// The 99 exceeds every base parseInt uses, so its one test d >= base refuses both foreign
// characters and digits too large for the base, such as '8' in octal.
int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// A signed integer in base 10, or in base 16, 8 or 2 with a 0x, 0o (or a leading 0) or 0b
// prefix.
IntProblem parseInt(const std::string& text, std::int64_t lowest, std::int64_t highest,
                    std::int64_t* out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  // A lone "0" has nothing after it and stays decimal, while "010" is read in base 8 and gives 8.
  if (i + 1 < text.size() && text[i] == '0') {
    const char p = text[i + 1];
    if (p == 'x' || p == 'X')
      base = 16, i += 2;
    else if (p == 'o' || p == 'O')
      base = 8, i += 2;
    else if (p == 'b' || p == 'B')
      base = 2, i += 2;
    else
      base = 8, i += 1;
  }
  // Nothing is left to read here for "", "-" and a bare prefix such as "0x".
  if (i >= text.size()) return IntProblem::Syntax;
  // The magnitude is summed unsigned against the bound of its sign, so that the lowest
  // value, whose magnitude is one more than the highest, is read too.
  const std::uint64_t limit = negative ? static_cast<std::uint64_t>(-(lowest + 1)) + 1
                                       : static_cast<std::uint64_t>(highest);
  std::uint64_t magnitude = 0;
  bool tooBig = false;
  for (; i < text.size(); ++i) {
    const int d = digitValue(text[i]);
    if (d >= base) return IntProblem::Syntax;
    const auto digit = static_cast<std::uint64_t>(d);
    // Dividing the bound instead of multiplying first keeps the sum from wrapping around. With
    // limit 2147483647 and magnitude 214748364, the digit 7 passes, as (limit - 7) / 10 is
    // 214748364, but the digit 8 gives 214748363 and sets tooBig. The loop still reads on, so that
    // a later bad character is a syntax error.
    if (!tooBig && magnitude > (limit - digit) / static_cast<std::uint64_t>(base)) tooBig = true;
    if (!tooBig) magnitude = magnitude * static_cast<std::uint64_t>(base) + digit;
  }
  // Nothing is written to out on an error. A negative result is built from magnitude - 1 because
  // 2^63, the magnitude of the lowest 64-bit value, does not fit in int64_t.
  if (tooBig) return IntProblem::Range;
  *out = !negative ? static_cast<std::int64_t>(magnitude)
         : magnitude == 0 ? 0
                          : -static_cast<std::int64_t>(magnitude - 1) - 1;
  return IntProblem::None;
}

Err invalidArgument(const Flag& flag, const std::string& value, const std::string& why) {
  const std::string name =
      flag.shorthand.empty() ? "--" + flag.name : "-" + flag.shorthand + ", --" + flag.name;
  return NewError("invalid argument " + Quote(value) + " for " + Quote(name) + " flag: parsing " +
                  Quote(value) + ": " + why);
}

// One pass over the words. i_ is a member because longOption and shortOptions advance it when an
// option takes the next word as its value, so that Run does not read that word again. The command
// and the words are held by reference and must outlive the scanner.
class Scanner {
 public:
  Scanner(Command& cmd, const Args& args, ScanMode mode) : cmd_(cmd), args_(args), mode_(mode) {}

  Scan Run() {
    for (i_ = 0; i_ < args_.size(); ++i_) {
      const std::string& word = args_[i_];
      // The length test makes "" and a lone "-" positional and guards word[1] below.
      if (word.size() < 2 || word[0] != '-') {
        positional(i_);
      } else if (word == "--") {
        scan_.beforeDashDash = scan_.positional.size();
        for (std::size_t k = i_ + 1; k < args_.size(); ++k) positional(k);
        // Returns here, since the assignment after the loop would also count the words behind the
        // "--".
        return scan_;
      } else if (Err err = word[1] == '-' ? longOption(word) : shortOptions(word)) {
        scan_.err = err;
        break;
      }
    }
    scan_.beforeDashDash = scan_.positional.size();
    return scan_;
  }

 private:
  void positional(std::size_t index) {
    scan_.positional.push_back(args_[index]);
    scan_.indexes.push_back(index);
  }

  bool apply() const { return mode_ == ScanMode::Apply; }

  // An error of the command line; when only peeking the rest of the word is skipped.
  Err problem(const std::string& text) const { return apply() ? NewError(text) : nullptr; }

  // When peeking, the caller has still stepped past the value word, so it is not mistaken for a
  // command word.
  Err store(Flag& flag, const std::string& value) {
    return apply() ? SetFlagValue(flag, value) : nullptr;
  }

  // --name, --name=value, --name value
  Err longOption(const std::string& word) {
    const std::string body = word.substr(2);
    if (body.empty() || body[0] == '-' || body[0] == '=')
      return problem("bad flag syntax: " + word);
    const std::size_t eq = body.find('=');
    const std::string name = body.substr(0, eq);
    Flag* flag = cmd_.LookupFlag(name);
    if (flag == nullptr) return problem("unknown flag: --" + name);
    if (eq != std::string::npos) return store(*flag, body.substr(eq + 1));
    // Tested before the next word is taken: in "--all x" the x stays positional.
    if (flag->kind == FlagKind::Bool) return store(*flag, "true");
    // The next word is the value whatever it looks like, even "--all" or "--".
    if (i_ + 1 < args_.size()) return store(*flag, args_[++i_]);
    return problem("flag needs an argument: " + word);
  }

  // -abc, -n value, -nvalue, -n=value; every letter but the one taking a value is a boolean.
  Err shortOptions(const std::string& word) {
    for (std::size_t k = 1; k < word.size(); ++k) {
      const char letter = word[k];
      Flag* flag = cmd_.LookupShorthandFlag(letter);
      if (flag == nullptr) {
        return problem("unknown shorthand flag: " + QuoteChar(letter) + " in " + word);
      }
      Err err;
      // Checked before the kind, so that -a=false can turn a boolean off.
      if (k + 1 < word.size() && word[k + 1] == '=') {
        return store(*flag, word.substr(k + 2));
      } else if (flag->kind == FlagKind::Bool) {
        err = store(*flag, "true");
      } else if (k + 1 < word.size()) {
        return store(*flag, word.substr(k + 1));
      } else if (i_ + 1 < args_.size()) {
        return store(*flag, args_[++i_]);
      } else {
        return problem("flag needs an argument: " + QuoteChar(letter) + " in " + word);
      }
      if (err) return err;
    }
    return nullptr;
  }

  Command& cmd_;
  const Args& args_;
  ScanMode mode_;
  std::size_t i_ = 0;
  Scan scan_;
};

}  // namespace

Scan ScanArgs(Command& cmd, const Args& args, ScanMode mode) {
  return Scanner(cmd, args, mode).Run();
}

// A value that does not parse returns before the target, the changed mark and onSet are touched.
// When an option is given twice, the later value replaces the earlier one and onSet runs again.
Err SetFlagValue(Flag& flag, const std::string& value) {
  switch (flag.kind) {
    case FlagKind::String: *flag.stringTarget = value; break;
    case FlagKind::Bool: {
      const std::optional<bool> parsed = parseBool(value);
      if (!parsed) return invalidArgument(flag, value, "invalid syntax");
      *flag.boolTarget = *parsed;
      break;
    }
    case FlagKind::Int: {
      const bool wide = flag.int64Target != nullptr;
      std::int64_t parsed = 0;
      switch (parseInt(value, wide ? INT64_MIN : INT_MIN, wide ? INT64_MAX : INT_MAX, &parsed)) {
        case IntProblem::Syntax: return invalidArgument(flag, value, "invalid syntax");
        case IntProblem::Range: return invalidArgument(flag, value, "value out of range");
        case IntProblem::None: break;
      }
      if (wide) {
        *flag.int64Target = parsed;
      } else {
        *flag.intTarget = static_cast<int>(parsed);
      }
      break;
    }
  }
  flag.changed = true;
  // Called last, so that the callback finds the new value and the mark in place.
  if (flag.onSet) flag.onSet();
  return nullptr;
}

}  // namespace kelv::cli::internal
