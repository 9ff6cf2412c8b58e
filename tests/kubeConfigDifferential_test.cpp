// Kubeconfig files written by hand, in every form YAML allows, read by the real kubectl and
// by the built kelv: whatever kubectl reads, kelv reads too, and after kelv has rewritten
// the file kubectl reads the same document from it. Skipped where kubectl is not installed.
// kubectl runs only `config view` on local files: it contacts no server. Every file is also
// read in-process by the one-pass reader of the contexts and by the whole reader, which
// must agree.
#include "pkg/kubeconfig/contexts_testutil.h"
#include "tests/harness/files.h"
#include "tests/harness/run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace kelv {
namespace {

using nlohmann::json;
using testing::RunBinary;
using testing::RunResult;
using testing::TempDir;

// Generated files, and the seed they are made from (fixed, so that a failure replays).
constexpr int kGenerated = 150;
// A new seed gives a new set of files, and so new shares of accepted and one-pass files; the
// limits at the end of GeneratedVariants must still hold for it.
constexpr unsigned kSeed = 20270102;

// Walks PATH entry by entry and looks for an executable kubectl in each. Empty entries are
// skipped, and an unset PATH becomes an empty text, since a stream cannot be built from a null
// pointer; both then give false.
bool haveKubectl() {
  std::stringstream dirs(std::getenv("PATH") ? std::getenv("PATH") : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty() && access((dir + "/kubectl").c_str(), X_OK) == 0) return true;
  }
  return false;
}

// The length, 184 characters, is a multiple of four and there is no "=" padding, so copies can be
// joined end to end and stay valid base64, as the 9 MiB file does. A replacement must keep both
// properties and be longer than 80 characters, because the cases cut it at 8, 40, 64 and 80.
const char kCertificate[] =
    "LS0tLS1CRUdJTiBDRVJUSUZJQ0FURS0tLS0tCk1JSUJkekNDQVIyZ0F3SUJBZ0lCQURBS0JnZ3Foa2pPUFFRREFq"
    "QWpNU0V3SHdZRFZRUUREQmhyTTNNdGMyVnlkbVZ5TFdOaApMUzB0TFMxRlRrUWdRMFZTVkVsR1NVTkJWRVV0TFMwdExRbz"
    "0K";

// What the tests count, printed at the end.
struct Tally {
  // The counters narrow step by step: kelvAccepted is raised only for files already in
  // kubectlAccepted, and that only for files in tried. rewritten grows by up to two per file and
  // counts comparisons made, not comparisons passed.
  int tried = 0, kubectlAccepted = 0, kelvAccepted = 0, rewritten = 0, onePass = 0;
  std::string Text() const {
    return std::to_string(tried) + " files tried (" + std::to_string(onePass) +
           " of them read in one pass), " + std::to_string(kubectlAccepted) + " read by kubectl, " +
           std::to_string(kelvAccepted) + " of those read by kelv, " + std::to_string(rewritten) +
           " rewrites by kelv compared";
  }
};

// GoogleTest builds a new fixture for each test, so the tally starts at zero and the directory is
// a new one in both tests.
class KubeConfigDifferential : public ::testing::Test {
 protected:
  // GTEST_SKIP in SetUp keeps the test body from running at all, so the limits on the tally are
  // not checked against zeros.
  void SetUp() override {
    if (!haveKubectl()) GTEST_SKIP() << "kubectl is not on PATH: the differential test needs it";
  }

  // Runs kubectl and kelv under the same settings, with the temporary directory as home. The
  // callers also name the file on every command line, so the result does not hang on a default
  // location.
  RunResult run(const std::string& program, const std::vector<std::string>& args) {
    testing::RunOptions options;
    options.home = home_.Path();
    options.env["KUBECONFIG"] = std::nullopt;
    return RunBinary(program, args, options);
  }

  // kubectl's view of the file with every credential; null when kubectl refuses it.
  json kubectlView(const std::string& file) {
    // Without --raw kubectl puts placeholders in place of certificate data and tokens, and a
    // credential damaged by a rewrite would compare as equal.
    RunResult view =
        run("kubectl", {"config", "view", "--raw", "-o", "json", "--kubeconfig", file});
    if (view.status != 0) return nullptr;
    // The last argument turns exceptions off: output that is not JSON comes back as a discarded
    // value, which the expectation reports together with the output.
    json parsed = json::parse(view.out, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << view.out;
    return parsed;
  }

  // The whole check of one file's text: kubectl reads it => kelv reads it, and kubectl reads
  // the same document after kelv rewrites it without a change (removing a context that no
  // context has) and after kelv sets the current context (all but current-context).
  void check(const std::string& name, const std::string& text) {
    // Every failure below, in the helpers too, is then printed with the case's name and its full
    // text, which is enough to repeat it by hand.
    SCOPED_TRACE(name + ":\n" + text);
    ++tally_.tried;
    // This runs on the text in memory before kubectl is asked, so files that kubectl refuses also
    // count towards onePass.
    if (kubeconfig::testing::expectContextsAsParseReadsThem(text)) ++tally_.onePass;
    const std::string file = home_.File("k.yaml");
    // A failed ASSERT leaves only this call of check; the loop in the test goes on with the next
    // file. The same k.yaml is overwritten for each case.
    ASSERT_TRUE(testing::WriteFile(file, text));
    const json before = kubectlView(file);
    if (before.is_null()) return;  // kubectl refuses it: kelv may too
    ++tally_.kubectlAccepted;
    RunResult get = run(testing::KelvBinary(), {"kubeconfig", "get", "--file", file});
    EXPECT_EQ(get.status, 0) << get.out << get.err;
    // The expectation above does not stop the function, so this return does. The file then stays
    // out of kelvAccepted, and the comparison of the totals at the end of the test fails as well.
    if (get.status != 0) return;
    ++tally_.kelvAccepted;

    RunResult rm = run(testing::KelvBinary(), {"kubeconfig", "rm", "no such context", "-f", file});
    ASSERT_EQ(rm.status, 0) << rm.out << rm.err;
    // Parsed JSON is compared, so layout, comments and the order of keys in a mapping may change,
    // but the order of list entries may not. A rewritten file that kubectl refuses gives null,
    // which differs from the view before.
    EXPECT_EQ(kubectlView(file), before) << "after kubeconfig rm:\n" << testing::ReadFileText(file);
    ++tally_.rewritten;

    const json& contexts = before["contexts"];
    // Null and an empty list both end the check here, as there is no context to select.
    if (!contexts.is_array() || contexts.empty()) return;
    // The name comes from kubectl's view and not from the YAML text, so kelv gets it already
    // decoded: 'a b' in quotes in the file is passed as a b.
    const std::string context = contexts.back().value("name", "");
    // This works on the file that rm has already rewritten, while the comparison below still uses
    // the view of the original text. A loss that builds up over two rewrites therefore shows.
    RunResult set = run(testing::KelvBinary(), {"kubeconfig", "set", context, "-f", file});
    ASSERT_EQ(set.status, 0) << set.out << set.err;
    json after = kubectlView(file);
    // This must stand before the lookups below: on a null value the non-const operator[] would
    // create the key instead of failing.
    ASSERT_FALSE(after.is_null()) << testing::ReadFileText(file);
    EXPECT_EQ(after["current-context"], context);
    // The one expected difference is checked first and then undone, so that the comparison of
    // whole documents covers everything else.
    after["current-context"] = before["current-context"];
    EXPECT_EQ(after, before) << "after kubeconfig set:\n" << testing::ReadFileText(file);
    ++tally_.rewritten;
  }

  // Both tests call this before their final expectations, so the counts are printed even when
  // those fail. RecordProperty also puts them into GoogleTest's report file.
  void report(const char* what) {
    std::printf("kubeconfig differential, %s: %s\n", what, tally_.Text().c_str());
    RecordProperty("tally", tally_.Text());
  }

  TempDir home_;
  Tally tally_;
};

// Every boolean word kubectl takes, at every place a boolean stands.
std::string booleanFile(const std::string& word) {
  // The word is inserted bare, because quotes would make it a text; the case "a quoted boolean"
  // covers that form.
  return "clusters:\n- name: c\n  cluster:\n    server: https://c:6443\n"
         "    insecure-skip-tls-verify: " +
         word +
         "\n"
         "    disable-compression: " +
         word +
         "\n"
         "preferences:\n  colors: " +
         word + "\n";
}

TEST_F(KubeConfigDifferential, HandWrittenFiles) {
  const std::string c = kCertificate;
  struct Case {
    std::string name;
    std::string text;
  };
  // No case states an expected value: kubectl's own reading is the reference, so a new case needs
  // just a name and a text. The base64 cases rely on the decoder skipping CR and LF but not a
  // space. The refused files at the end of the table are needed too, for the check that kubectl
  // accepts fewer files than were tried.
  std::vector<Case> cases = {
      {"empty", ""},
      {"comments only", "# a kubeconfig to be\n# filled in later\n"},
      {"a document marker only", "---\n"},
      {"null", "~\n"},
      {"a byte order mark",
       "\xEF\xBB\xBF"
       "apiVersion: v1\nkind: Config\ncurrent-context: a\n"
       "contexts:\n- name: a\n  context: {cluster: c, user: u}\n"},
      {"CRLF line ends",
       "apiVersion: v1\r\nclusters:\r\n- name: c\r\n  cluster:\r\n    server: https://c\r\n"
       "    certificate-authority-data: " +
           c +
           "\r\ncontexts:\r\n- name: a\r\n  context:\r\n"
           "    cluster: c\r\n    user: u\r\nusers:\r\n- name: u\r\n  user:\r\n    token: t\r\n"},
      {"tabs after the colons",
       "apiVersion:\tv1\ncurrent-context:\ta\nusers:\n- name:\tu\n"
       "  user:\n    token:\tt  # a comment\n"},
      {"empty lists", "apiVersion: v1\nclusters:\ncontexts: []\nusers:\n"},
      {"duplicate keys: the last wins",
       "current-context: a\ncurrent-context: b\nusers:\n- name: u\n  user:\n    token: one\n"
       "    token: two\n"},
      {"flow style",
       "{apiVersion: v1, kind: Config, current-context: a, clusters: [{name: c, "
       "cluster: {server: 'https://c', insecure-skip-tls-verify: yes}}], contexts: "
       "[{name: a, context: {cluster: c, user: u, namespace: ns}}], users: [{name: "
       "u, user: {token: \"t\"}}]}\n"},
      {"base64 as a literal block over several lines",
       "clusters:\n- name: c\n  cluster:\n    certificate-authority-data: |\n      " +
           c.substr(0, 40) + "\n      " + c.substr(40, 40) + "\n      " + c.substr(80) + "\n"},
      {"base64 with escaped CR LF inside double quotes",
       "users:\n- name: u\n  user:\n    client-key-data: \"" + c.substr(0, 64) + "\\r\\n" +
           c.substr(64) + "\"\n    client-certificate-data: \"" + c.substr(0, 8) + "\\n" +
           c.substr(8) + "\"\n"},
      {"texts in every scalar style",
       "current-context: 'a b'\ncontexts:\n- name: 'a b'\n  context:\n    cluster: \"c\\tx\"\n"
       "    user: |-\n      u\n    namespace: >-\n      ns\nusers:\n- name: |-\n    u\n"
       "  user:\n    token: |\n      t\n    password: 'it''s'\n    username: \"\\u00e9\"\n"},
      {"null values",
       "current-context: ~\nclusters:\n- name: c\n  cluster:\n    server:\n"
       "    insecure-skip-tls-verify: null\ncontexts:\n- name: a\n  context:\n"
       "users:\n- name: u\n  user: ~\n"},
      {"tagged scalars",
       "current-context: !!str 123\ncontexts:\n- name: !!str 017\n"
       "  context: {cluster: !!str yes, user: !!str 1.5}\n"},
      {"anchors, aliases and merge keys",
       "base: &base\n  server: https://base\n  insecure-skip-tls-verify: on\n"
       "clusters:\n- name: one\n  cluster:\n    <<: *base\n- name: two\n  cluster:\n"
       "    server: https://early\n    <<: [{server: https://first}, {server: https://second, "
       "tls-server-name: x}]\n- name: three\n  cluster: *base\n"},
      {"members kelv does not know, with YAML 1.1 values",
       "preferences:\n  colors: Off\n  extensions:\n  - name: e\n    extension: {octal: 0777, "
       "underscores: 1_000, binary: 0b101, hex: 0x1F, float: .5, word: Yes, time: 1:30, "
       "text: 'no'}\nusers:\n- name: u\n  user:\n    exec:\n      command: /bin/get-token\n"
       "      apiVersion: client.authentication.k8s.io/v1\n      provideClusterInfo: yes\n"
       "      interactiveMode: Never\n"},
      {"two documents: the first is read", "current-context: a\n---\ncurrent-context: b\n"},
      {"document markers", "%YAML 1.1\n---\ncurrent-context: a\n...\n"},
      {"indented lists", "contexts:\n  - name: a\n    context:\n      cluster: c\n      user: u\n"},
      // What kubectl refuses: kelv may read it or not.
      {"a number for a name", "clusters:\n- name: 017\n  cluster: {server: https://c}\n"},
      {"a quoted boolean", "clusters:\n- name: c\n  cluster: {insecure-skip-tls-verify: 'yes'}\n"},
      {"base64 broken by a space", "users:\n- name: u\n  user: {client-key-data: 'YWJj ZGVm'}\n"},
      {"a tab as indentation", "users:\n- name: u\n  user:\n\ttoken: t\n"},
  };
  // These are the same 22 spellings that Renderer::Inline draws from; a word added here belongs in
  // one of its two lists as well.
  for (const char* word :
       {"y",    "Y",    "yes",   "Yes",   "YES",   "n",  "N",  "no", "No",  "NO",  "true",
        "True", "TRUE", "false", "False", "FALSE", "on", "On", "ON", "off", "Off", "OFF"}) {
    cases.push_back({std::string("the boolean ") + word, booleanFile(word)});
  }
  // A large file: many clusters with certificate data.
  std::string large = "apiVersion: v1\ncurrent-context: c0\nclusters:\n";
  // The text's length before each entry serves as its number, which is unique because the text
  // grows each time. The header has 45 characters, so the first cluster is c45. The loop stops at
  // the first length of 9 * 1048576 bytes or more.
  while (large.size() < (9u << 20)) {
    const std::string n = std::to_string(large.size());
    large += "- name: c" + n + "\n  cluster:\n    server: https://c" + n +
             ".example:6443\n    certificate-authority-data: " + c + c + c + "\n";
  }
  large += "contexts:\n- name: c0\n  context: {cluster: c0, user: u}\n";
  cases.push_back({"a file of 9 MiB", large});

  for (const Case& file : cases) check(file.name, file.text);
  report("hand-written files");
  // kelvAccepted is counted only among the files kubectl read, so equal totals mean that kelv
  // refused none of them. What kelv does with files kubectl refuses has no influence.
  EXPECT_EQ(tally_.kelvAccepted, tally_.kubectlAccepted) << tally_.Text();
  // Guards against a one-pass reader that gives up on nearly everything and still agrees. With 24
  // table entries, 22 boolean words and the large file, 47 are tried; 47 / 2 is 23, so at least 24
  // must be read in one pass.
  EXPECT_GT(tally_.onePass, tally_.tried / 2) << tally_.Text();
  // The table holds files kubectl refuses, and many more that it reads.
  EXPECT_LT(tally_.kubectlAccepted, tally_.tried);
  EXPECT_GT(tally_.kubectlAccepted, tally_.tried / 2);
}

// ---- generated variants ----

// Random choices from the fixed seed.
class Choices {
 public:
  explicit Choices(unsigned seed) : random_(seed) {}
  // Gives 0 to n - 1, so n must be at least 1. The mapping from engine to range is left to the
  // standard library, so another library may make other files from the same seed.
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  // Chance(15) is true for the draws 0 to 14 out of 0 to 99. It uses up one draw whatever the
  // outcome.
  bool Chance(int percent) { return Pick(100) < percent; }
  template <typename T>
  const T& Of(const std::vector<T>& items) {
    // The list must not be empty, since Pick needs at least one value to choose from.
    return items[static_cast<size_t>(Pick(static_cast<int>(items.size())))];
  }

 private:
  // One engine feeds every choice in a test, so adding, removing or moving a single draw changes
  // everything generated after it. Users hold Choices by reference; a copy would repeat the same
  // sequence.
  std::mt19937 random_;
};

// One value of a record, rendered by the generator: a scalar (in one of the styles it
// picks), or a nested mapping.
struct Member {
  std::string key;
  // The kind decides which styles are open: Text may become a literal block, Base64 may also be
  // broken over lines, Flag takes any spelling of its boolean, and Mapping uses members and leaves
  // value empty.
  enum class Kind { Text, Base64, Flag, Mapping } kind;
  std::string value;  // the text, base64 text, or "true"/"false"
  std::vector<Member> members{};
};

// Inside single quotes YAML has one escape, the doubled quote: it's becomes 'it''s'. Backslashes
// stay as they are.
std::string singleQuoted(const std::string& text) {
  std::string out = "'";
  for (char ch : text) out += ch == '\'' ? std::string("''") : std::string(1, ch);
  return out + "'";
}

// Escapes just the quote and the backslash, so a"b becomes "a\"b". Line breaks and control
// characters would pass through unescaped; the generator's values have none.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char ch : text) {
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "\"";
}

// Renders the generated documents: block or flow collections, every scalar style, the
// YAML 1.1 boolean words, base64 over several lines, comments, tabs and line ends.
class Renderer {
 public:
  explicit Renderer(Choices& choices) : choices_(choices) {}

  // A scalar that fits on one line, for flow style too.
  std::string Inline(const Member& member) {
    // Mappings must not come here: Block and Flow deal with them first, and the default branch
    // would write their empty value.
    switch (member.kind) {
      case Member::Kind::Flag: {
        static const std::vector<std::string> kTrue = {"true", "True", "TRUE", "y",  "Y", "yes",
                                                       "Yes",  "YES",  "on",   "On", "ON"};
        static const std::vector<std::string> kFalse = {
            "false", "False", "FALSE", "n", "N", "no", "No", "NO", "off", "Off", "OFF"};
        const std::string word = choices_.Of(member.value == "true" ? kTrue : kFalse);
        // About one flag in twenty is quoted and so becomes a text, one of the ways in which a
        // variant ends up among the files kubectl refuses.
        return choices_.Chance(5) ? singleQuoted(word) : word;
      }
      case Member::Kind::Base64:
        if (choices_.Chance(30)) return doubleQuoted(member.value, true);
        [[fallthrough]];
      default:
        switch (choices_.Pick(3)) {
          // The plain style is written without a check on the text. The names 007 and yes then
          // read as other types, and the password p@ss: word #1 holds a colon with a space and a #
          // after a space, which a plain value cannot keep.
          case 0: return member.value;
          case 1: return singleQuoted(member.value);
          default: return doubleQuoted(member.value);
        }
    }
  }

  // With breakLines, escaped line ends are put between characters while the scalar stays on one
  // physical line; at 3 percent, 184 characters get five or six. That branch does not escape the
  // text itself, so it suits base64 but not texts with quotes or backslashes.
  std::string doubleQuoted(const std::string& text, bool breakLines = false) {
    if (!breakLines) return quoted(text);
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
      if (i > 0 && choices_.Chance(3)) out += choices_.Chance(50) ? "\\n" : "\\r\\n";
      out += text[i];
    }
    return out + "\"";
  }

  // "key: value" lines of a block mapping at `indent`; the first line's indentation is left
  // to the caller when `first` (a list item's "- ").
  std::string Block(const std::vector<Member>& members, int indent, bool first = false) {
    std::string out;
    for (const Member& member : members) {
      if (!first) out += std::string(static_cast<size_t>(indent), ' ');
      // Only the first key shares the line with the list item's dash; the keys after it need the
      // full indentation.
      first = false;
      out += member.key + ":";
      if (member.kind == Member::Kind::Mapping) {
        if (choices_.Chance(30)) {
          out += " " + Flow(member.members) + comment() + lineEnd();
        } else if (member.members.empty()) {
          // An empty mapping is written either as {} or as nothing after the colon, which YAML
          // reads as null. cluster() and user() can both produce one.
          out += choices_.Chance(50) ? " {}" + lineEnd() : lineEnd();
        } else {
          out += comment() + lineEnd() + Block(member.members, indent + 2);
        }
        continue;
      }
      if (member.kind == Member::Kind::Base64 && choices_.Chance(30)) {
        // The width is 20 to 79 characters, so the 184 characters of the certificate take between
        // 3 and 10 lines. The line breaks become part of the value, which base64 tolerates.
        out += " |" + lineEnd() + blockLines(member.value, indent + 2, 20 + choices_.Pick(60));
        continue;
      }
      if (member.kind == Member::Kind::Text && choices_.Chance(10)) {
        // The "-" drops the final line break, and the width of 1000 keeps these short texts on one
        // line: either break would otherwise become part of the value.
        out += " |-" + lineEnd() + blockLines(member.value, indent + 2, 1000);
        continue;
      }
      // YAML allows a tab between the colon and the value, though not as indentation.
      out += (choices_.Chance(10) ? "\t" : " ") + Inline(member) + comment() + lineEnd();
    }
    return out;
  }

  // Everything stays on one line and no comment is added inside, because a # would swallow the
  // rest of the line with the closing bracket.
  std::string Flow(const std::vector<Member>& members) {
    std::string out = "{";
    for (size_t i = 0; i < members.size(); ++i) {
      const Member& member = members[i];
      out += (i ? ", " : "") + member.key + ": " +
             (member.kind == Member::Kind::Mapping ? Flow(member.members) : Inline(member));
    }
    return out + "}";
  }

  // A list of entries under `key` at the top level.
  std::string List(const std::string& key, const std::vector<std::vector<Member>>& entries) {
    // An empty list has three forms: a key without a value, [] or no key at all. The last returns
    // an empty text, which document() still keeps as a part.
    if (entries.empty()) {
      switch (choices_.Pick(3)) {
        case 0: return key + ":" + lineEnd();
        case 1: return key + ": []" + lineEnd();
        default: return "";
      }
    }
    if (choices_.Chance(15)) {
      std::string out = key + ": [";
      for (size_t i = 0; i < entries.size(); ++i) out += (i ? ", " : "") + Flow(entries[i]);
      return out + "]" + lineEnd();
    }
    const int indent = choices_.Chance(30) ? 2 : 0;
    std::string out = key + ":" + comment() + lineEnd();
    for (const std::vector<Member>& entry : entries) {
      out += std::string(static_cast<size_t>(indent), ' ') + "- ";
      // The keys of an entry line up behind the dash: with indent 2 the dash is in column 2 and
      // every key starts in column 4. The entry's first key gets no indentation, as the dash
      // stands there.
      out += choices_.Chance(15) ? Flow(entry) + lineEnd() : Block(entry, indent + 2, true);
    }
    return out;
  }

  std::string lineEnd() { return crlf_ ? "\r\n" : "\n"; }
  // Call this before anything is rendered, so that one document has the same line ends throughout.
  void UseCRLF(bool crlf) { crlf_ = crlf; }

  // The spaces belong to the comment: without white space before it, # would be part of a plain
  // value. Do not add it to the lines of a literal block, where it would become text.
  std::string comment() { return choices_.Chance(8) ? "  # note" : ""; }

 private:
  // Cuts the text into pieces of width characters, each indented and ended; the last may be
  // shorter. width must be above zero or the loop does not advance, and an empty text gives no
  // lines.
  std::string blockLines(const std::string& text, int indent, int width) {
    std::string out;
    for (size_t at = 0; at < text.size(); at += static_cast<size_t>(width)) {
      out += std::string(static_cast<size_t>(indent), ' ') + text.substr(at, width) + lineEnd();
    }
    return out;
  }

  Choices& choices_;
  bool crlf_ = false;
};

// The members of a random entry of each kind, from a small pool of values, some of them
// texts that plain YAML reads as other types (kubectl then refuses the file).
struct Generator {
  Choices& choices;

  std::string name() {
    // Names are drawn independently for every use, so entries in one list may share a name and a
    // context may name a cluster or user that the file does not have.
    static const std::vector<std::string> kNames = {
        "dev", "prod-eu", "team:x", "a b", "lab.example.io", "c1", "007", "yes", "ns/one"};
    return choices.Of(kNames);
  }

  std::vector<Member> cluster() {
    std::vector<Member> details;
    if (choices.Chance(80))
      details.push_back({"server", Member::Kind::Text, "https://10.0.0.1:6443"});
    if (choices.Chance(50))
      details.push_back({"certificate-authority-data", Member::Kind::Base64, kCertificate});
    if (choices.Chance(40)) {
      details.push_back(
          {"insecure-skip-tls-verify", Member::Kind::Flag, choices.Chance(50) ? "true" : "false"});
    }
    if (choices.Chance(15))
      details.push_back({"proxy-url", Member::Kind::Text, "http://proxy:3128"});
    return {{"name", Member::Kind::Text, name()}, {"cluster", Member::Kind::Mapping, "", details}};
  }

  std::vector<Member> context() {
    std::vector<Member> details = {{"cluster", Member::Kind::Text, name()},
                                   {"user", Member::Kind::Text, name()}};
    if (choices.Chance(40)) details.push_back({"namespace", Member::Kind::Text, "team-a"});
    return {{"name", Member::Kind::Text, name()}, {"context", Member::Kind::Mapping, "", details}};
  }

  std::vector<Member> user() {
    std::vector<Member> details;
    if (choices.Chance(50))
      details.push_back({"token", Member::Kind::Text, "eyJhbGciOiJSUzI1NiJ9.e30.c2ln"});
    if (choices.Chance(30)) {
      details.push_back({"client-certificate-data", Member::Kind::Base64, kCertificate});
      // Forty characters are ten whole groups of four, so the shortened text is still valid
      // base64.
      details.push_back(
          {"client-key-data", Member::Kind::Base64, std::string(kCertificate).substr(0, 40)});
    }
    if (choices.Chance(20)) {
      details.push_back({"username", Member::Kind::Text, "admin"});
      details.push_back({"password", Member::Kind::Text, "p@ss: word #1"});
    }
    return {{"name", Member::Kind::Text, name()}, {"user", Member::Kind::Mapping, "", details}};
  }

  template <typename Make>
  std::vector<std::vector<Member>> some(Make make) {
    // Zero to three entries; zero leads to the empty forms in List.
    std::vector<std::vector<Member>> entries(static_cast<size_t>(choices.Pick(4)));
    for (auto& entry : entries) entry = make();
    return entries;
  }

  std::string document() {
    Renderer render(choices);
    render.UseCRLF(choices.Chance(20));
    // Each part that is not empty is a complete top-level block ending in a line end, which is
    // what lets the parts be shuffled and joined in any order.
    std::vector<std::string> parts;
    parts.push_back(render.List("clusters", some([&] { return cluster(); })));
    parts.push_back(render.List("contexts", some([&] { return context(); })));
    parts.push_back(render.List("users", some([&] { return user(); })));
    parts.push_back(render.Block({{"apiVersion", Member::Kind::Text, "v1"}}, 0));
    if (choices.Chance(70))
      parts.push_back(render.Block({{"kind", Member::Kind::Text, "Config"}}, 0));
    if (choices.Chance(70))
      parts.push_back(render.Block({{"current-context", Member::Kind::Text, name()}}, 0));
    if (choices.Chance(20)) {
      parts.push_back(render.Block(
          {{"preferences", Member::Kind::Mapping, "", {{"colors", Member::Kind::Flag, "true"}}}},
          0));
    }
    // A Fisher-Yates shuffle: each position from the last down to 1 is swapped with one at or
    // before it. Four parts are added without condition, so size() - 1 cannot wrap around.
    for (size_t i = parts.size() - 1; i > 0; --i) {
      std::swap(parts[i], parts[static_cast<size_t>(choices.Pick(static_cast<int>(i) + 1))]);
    }
    // The byte order mark has to be the very first bytes; a comment and the document marker may
    // follow it, and the end marker comes after all the parts.
    std::string text = choices.Chance(10) ? "\xEF\xBB\xBF" : "";
    if (choices.Chance(15)) text += "# written by hand" + render.lineEnd();
    if (choices.Chance(15)) text += "---" + render.lineEnd();
    for (const std::string& part : parts) text += part;
    if (choices.Chance(10)) text += "..." + render.lineEnd();
    return text;
  }
};

TEST_F(KubeConfigDifferential, GeneratedVariants) {
  Choices choices(kSeed);
  Generator generator{choices};
  // All 150 documents draw from one sequence, so variant 40 can be made again only by generating
  // the 40 before it first.
  for (int i = 0; i < kGenerated; ++i) check("variant " + std::to_string(i), generator.document());
  report("generated variants");
  EXPECT_EQ(tally_.kelvAccepted, tally_.kubectlAccepted) << tally_.Text();
  // The limit is lower than for the hand-written files: of 150 variants more than 50 must be read
  // in one pass.
  EXPECT_GT(tally_.onePass, tally_.tried / 3) << tally_.Text();
  // The variants must reach both sides of kubectl's line.
  EXPECT_LT(tally_.kubectlAccepted, tally_.tried);
  EXPECT_GT(tally_.kubectlAccepted, tally_.tried / 3);
}

}  // namespace
}  // namespace kelv
