// The logger's options: a single-dash pre-parse ahead of the command tree, and the same
// options as hidden persistent options of the root so they are also accepted after it.
#include "cmd/logFlags.h"

#include "pkg/json/json.h"

#include <glog/logging.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <functional>
#include <map>
#include <string_view>
#include <system_error>

namespace kelv::cmd {
namespace {

constexpr int kDefaultStderrThreshold = 2;  // ERROR

// The values the root's persistent logger options write to; they live for the process,
// like the other option variables, and are reset at the start of every run.
LogOptions& current() {
  // Built on first use and never moved, so the pointers and references that addLogFlags hands to
  // the options stay valid between runs.
  static LogOptions options;
  return options;
}

// An optional sign and decimal digits only, within the range of int.
bool parseInt(std::string_view text, int& out) {
  // std::from_chars reads a '-' but no '+'.
  if (!text.empty() && text.front() == '+') {
    // Only one plus sign is dropped. What is left of "+-3" would be read as -3, so it is refused
    // here, while "++3" leaves "+3", which from_chars refuses itself.
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return false;
  }
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // Comparing stop with end refuses trailing text: "0x1f" reads 0 and stops at the x. A value such
  // as 2147483648 sets the error instead. In both cases out keeps its old value.
  if (error != std::errc() || stop != end) return false;
  out = value;
  return true;
}

// Only the listed spellings count, so "tRUE" is refused. On failure out is left as it was.
bool parseBool(const std::string& text, bool& out) {
  for (const char* word : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == word) {
      out = true;
      return true;
    }
  }
  for (const char* word : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == word) {
      out = false;
      return true;
    }
  }
  return false;
}

// A severity by number (0 INFO to 3 FATAL) or by name, in any case.
bool parseSeverity(const std::string& text, int& out) {
  std::string upper = text;
  // The unsigned char parameter matters because toupper is undefined for negative values, which a
  // plain char above 127 may have.
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return std::toupper(c); });
  const char* const names[] = {"INFO", "WARNING", "ERROR", "FATAL"};
  // The position in the array is the severity, so "warning" gives 1; reordering the names would
  // change the levels.
  for (int i = 0; i < 4; ++i) {
    if (upper == names[i]) {
      out = i;
      return true;
    }
  }
  int value = 0;
  if (!parseInt(text, value) || value < 0 || value > 3) return false;
  out = value;
  return true;
}

// Splits "a=1,b=2" into its entries; false when an entry lacks a pattern or a level.
bool parseVmodule(const std::string& text, std::vector<std::pair<std::string, int>>* entries) {
  // Without this, the loop would take the empty text for one entry lacking a pattern and refuse
  // it.
  if (text.empty()) return true;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    // For "a=1,b=2" the first comma is at 3, so the entry is "a=1" and the next search starts at
    // 4. With no further comma the count is huge and substr cuts it to the end of the text.
    const std::string entry = text.substr(start, comma - start);
    // Splitting at the last "=" lets a pattern contain one: "a=b=1" is pattern "a=b" with level 1.
    // A trailing comma leaves an empty entry, which fails below.
    const size_t eq = entry.rfind('=');
    int level = 0;
    if (eq == std::string::npos || eq == 0 || !parseInt(entry.substr(eq + 1), level)) {
      return false;
    }
    // A null entries pointer means the text is only checked. Entries added before a bad one stay
    // in the vector, so a caller must look at the result before using them.
    if (entries != nullptr) entries->emplace_back(entry.substr(0, eq), level);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

bool validBacktraceAt(const std::string& text) {
  if (text.empty()) return true;
  const size_t colon = text.rfind(':');
  int line = 0;
  // The last colon is the separator: in "file.cpp:12" it is at 8 and the line is 12. A colon at 0
  // would mean no file name.
  return colon != std::string::npos && colon > 0 && parseInt(text.substr(colon + 1), line) &&
         line >= 0;
}

// Decides whether the pre-parse may take the following argument as the value: Value does, Bool
// does not.
enum class Kind { Bool, Value };

// One row serves both the pre-parse, through name, kind and set, and the usage text. set returns
// false when it refuses the text, and the caller then writes the message.
struct LogFlag {
  const char* name;
  Kind kind;
  const char* typeName;  // shown in the usage: "" for booleans, "string" or "value"
  const char* usage;
  const char* defaultShown;  // "" when the default is the zero value
  std::function<bool(LogOptions&, const std::string&)> set;
};

// Sorted by name, the order of the usage listing.
const std::vector<LogFlag>& logFlags() {
  static const std::vector<LogFlag> flags = {
      {"alsologtostderr", Kind::Bool, "", "log to standard error as well as files", "",
       [](LogOptions& o, const std::string& s) { return parseBool(s, o.alsologtostderr); }},
      {"log_backtrace_at", Kind::Value, "value",
       "when logging hits line file:N, emit a stack trace", "",
       [](LogOptions& o, const std::string& s) {
         // The check comes before the assignment, so refused text never reaches the options.
         if (!validBacktraceAt(s)) return false;
         o.logBacktraceAt = s;
         return true;
       }},
      {"log_dir", Kind::Value, "string", "If non-empty, write log files in this directory", "",
       [](LogOptions& o, const std::string& s) {
         o.logDir = s;
         return true;
       }},
      {"logtostderr", Kind::Bool, "", "log to standard error instead of files", "",
       [](LogOptions& o, const std::string& s) { return parseBool(s, o.logtostderr); }},
      {"stderrthreshold", Kind::Value, "value", "logs at or above this threshold go to stderr", "2",
       [](LogOptions& o, const std::string& s) { return parseSeverity(s, o.stderrthreshold); }},
      {"v", Kind::Value, "value", "log level for V logs", "",
       [](LogOptions& o, const std::string& s) { return parseInt(s, o.v); }},
      {"vmodule", Kind::Value, "value",
       "comma-separated list of pattern=N settings for file-filtered logging", "",
       [](LogOptions& o, const std::string& s) {
         // This only checks the list; the text is stored whole and split again by applyVmodule.
         if (!parseVmodule(s, nullptr)) return false;
         o.vmodule = s;
         return true;
       }},
  };
  return flags;
}

// The result points into the static table, so it stays valid for the whole process; it is null for
// an unknown name.
const LogFlag* findLogFlag(const std::string& name) {
  for (const LogFlag& flag : logFlags()) {
    if (name == flag.name) return &flag;
  }
  return nullptr;
}

// Vmodule patterns are kept by the logger for the whole process. A pattern that an earlier
// in-process run set and this run did not follows the general level, as if never set.
std::map<std::string, bool>& vmodulePatterns() {
  // Entries are never erased, only marked false, because a later run must still find the patterns
  // whose level it has to bring back.
  static std::map<std::string, bool> setByThisRun;
  return setByThisRun;
}

void followGeneralLevel() {
  // Copies FLAGS_v as it is now, so the general level has to be assigned before this is called,
  // and again after each change.
  for (const auto& [pattern, setByThisRun] : vmodulePatterns()) {
    if (!setByThisRun) google::SetVLOGLevel(pattern.c_str(), FLAGS_v);
  }
}

void applyVmodule(const std::string& text) {
  std::vector<std::pair<std::string, int>> entries;
  // The whole list is parsed before any level is touched, so "a=1,b" changes nothing, not even the
  // level of a.
  if (!parseVmodule(text, &entries)) return;
  for (const auto& [pattern, level] : entries) {
    google::SetVLOGLevel(pattern.c_str(), level);
    vmodulePatterns()[pattern] = true;
  }
}

void resetLogger() {
  current() = LogOptions{};
  FLAGS_logtostderr = true;
  FLAGS_alsologtostderr = false;
  FLAGS_v = 0;
  FLAGS_stderrthreshold = kDefaultStderrThreshold;
  FLAGS_log_dir.clear();
  // Only the marks are cleared here. The levels themselves are corrected by followGeneralLevel,
  // once the new general level is known.
  for (auto& entry : vmodulePatterns()) entry.second = false;
}

// The logger writes to standard error whatever was asked: log files are never made.
// glog 0.6 has no setting for a backtrace location, so log_backtrace_at is only accepted.
void applyLogger(const LogOptions& options) {
  FLAGS_logtostderr = true;
  FLAGS_alsologtostderr = options.alsologtostderr;
  FLAGS_v = options.v;
  FLAGS_stderrthreshold = options.stderrthreshold;
  FLAGS_log_dir = options.logDir;
  // This must follow the assignment of FLAGS_v and precede followGeneralLevel. If an earlier run
  // set a=5 and this one gives -v=2 -vmodule=b=1, b is marked first and keeps 1, while a drops to
  // 2.
  applyVmodule(options.vmodule);
  followGeneralLevel();
}

}  // namespace

std::string logUsage(const std::string& program) {
  std::string out = "Usage of " + program + ":\n";
  for (const LogFlag& flag : logFlags()) {
    std::string line = std::string("  -") + flag.name;
    if (*flag.typeName != '\0') line += std::string(" ") + flag.typeName;
    // Four characters are the indent, the dash and a one-letter name, so only a one-letter boolean
    // keeps its help on the same line. The "v" row is longer because its type name has already
    // been added.
    line += line.size() <= 4 ? "\t" : "\n    \t";
    line += flag.usage;
    if (*flag.defaultShown != '\0') line += std::string(" (default ") + flag.defaultShown + ")";
    out += line + "\n";
  }
  return out;
}

PreParse preParseLogFlags(const std::vector<std::string>& args, const std::string& program,
                          LogOptions& options, std::ostream& err) {
  // An empty message stands for a request for help, which prints the usage alone but still counts
  // as Failed.
  auto fail = [&](const std::string& message) {
    if (!message.empty()) err << message << "\n";
    err << logUsage(program);
    return PreParse::Failed;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The size test covers both an empty argument and a lone "-", and makes arg[1] below valid.
    if (arg.size() < 2 || arg[0] != '-') break;
    if (arg == "--") break;
    // At most two dashes are removed, so "---v" leaves "-v" and is refused by the next check.
    std::string name = arg.substr(arg[1] == '-' ? 2 : 1);
    if (name.empty() || name[0] == '-' || name[0] == '=') return fail("bad flag syntax: " + arg);
    std::string value;
    // The first "=" ends the name, so "vmodule=a=1,b=2" keeps "a=1,b=2" whole as its value.
    const size_t eq = name.find('=');
    const bool hasValue = eq != std::string::npos;
    if (hasValue) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    const LogFlag* flag = findLogFlag(name);
    if (flag == nullptr) {
      // Reached only for names outside the table. The value has been split off by now, so "-h=1"
      // asks for help too.
      if (name == "h" || name == "help") return fail("");
      return fail("flag provided but not defined: -" + name);
    }
    if (flag->kind == Kind::Bool) {
      // A bare boolean means "true" and the next argument is not consumed. In "-alsologtostderr
      // false -v=3" the word false therefore ends the parsing and v stays 0.
      if (!flag->set(options, hasValue ? value : "true")) {
        return fail("invalid boolean value " + json::Quote(value) + " for -" + name +
                    ": parse error");
      }
      continue;
    }
    if (!hasValue) {
      if (i + 1 == args.size()) return fail("flag needs an argument: -" + name);
      // The next argument is taken whatever it looks like, so "-log_dir -d" sets the directory to
      // "-d". Advancing i keeps it from being parsed as an option.
      value = args[++i];
    }
    if (!flag->set(options, value)) {
      return fail("invalid value " + json::Quote(value) + " for flag -" + name + ": parse error");
    }
  }
  return PreParse::Done;
}

int initLogging(const std::vector<std::string>& argv, std::ostream& err) {
  resetLogger();
  const std::string program = argv.empty() ? "kelv" : argv[0];
  const std::vector<std::string> args(argv.begin() + (argv.empty() ? 0 : 1), argv.end());
  // Parsing goes into a local object because a failure can leave it half filled: "-v=1 -x" has
  // already stored 1 when -x is refused. The shared options are replaced only after success.
  LogOptions options;
  if (preParseLogFlags(args, program, options, err) == PreParse::Failed) return 2;
  current() = options;
  applyLogger(options);
  // glog aborts when it is initialised twice, and several runs may share one process.
  if (!google::IsGoogleLoggingInitialized()) google::InitGoogleLogging("kelv");
  return 0;
}

void addLogFlags(cli::Command& root) {
  // The current values become the defaults shown to the command tree, so initLogging has to run
  // before this for the pre-parsed values to carry over.
  LogOptions& o = current();
  cli::FlagSet& flags = root.PersistentFlags();
  auto hidden = [](cli::Flag& flag, std::function<void()> onSet) {
    flag.hidden = true;
    flag.onSet = std::move(onSet);
  };
  // The callback ignores the parsed value: even --logtostderr=false leaves the logger on standard
  // error.
  hidden(flags.Bool(&o.logtostderr, "logtostderr", "", o.logtostderr,
                    "log to standard error instead of files"),
         [] { FLAGS_logtostderr = true; });
  hidden(flags.Bool(&o.alsologtostderr, "alsologtostderr", "", o.alsologtostderr,
                    "log to standard error as well as files"),
         [&o] { FLAGS_alsologtostderr = o.alsologtostderr; });
  // The one option not passed through hidden. FLAGS_v changes first, since followGeneralLevel
  // copies it to the patterns this run did not set.
  flags.Int(&o.v, "v", "v", o.v, "log level for V logs", "Level").onSet = [&o] {
    FLAGS_v = o.v;
    followGeneralLevel();
  };
  hidden(flags.Int(&o.stderrthreshold, "stderrthreshold", "", o.stderrthreshold,
                   "logs at or above this threshold go to stderr", "severity"),
         [&o] { FLAGS_stderrthreshold = o.stderrthreshold; });
  // Adds to what the pre-parse applied: with -vmodule=a=1 before the command word and --vmodule
  // b=2 after it, a keeps level 1.
  hidden(flags.String(&o.vmodule, "vmodule", "", o.vmodule,
                      "comma-separated list of pattern=N settings for file-filtered logging"),
         [&o] { applyVmodule(o.vmodule); });
  hidden(flags.String(&o.logBacktraceAt, "log_backtrace_at", "", o.logBacktraceAt,
                      "when logging hits line file:N, emit a stack trace"),
         [] {});
  hidden(flags.String(&o.logDir, "log_dir", "", o.logDir,
                      "If non-empty, write log files in this directory"),
         [&o] { FLAGS_log_dir = o.logDir; });
}

}  // namespace kelv::cmd
