// The one-pass reading of the contexts against the whole reader: the same contexts, current
// context and failures, and the one pass taken for the texts it can read by itself.
#include "pkg/kubeconfig/contexts.h"

#include <gtest/gtest.h>

#include <string>

#include "pkg/files/files_testutil.h"
#include "pkg/kubeconfig/contexts_testutil.h"
#include "tests/harness/files.h"

#include <sys/stat.h>

namespace kelv::kubeconfig {
namespace {

using testing::expectContextsAsParseReadsThem;

// One row of the tables below. The name only labels failures through SCOPED_TRACE; the text is the
// kubeconfig under test, handed to the readers directly in the ParseContexts tests and written to
// a file first in the ReadContextsFile test.
struct Case {
  const char* name;
  // Owned rather than a view, since some rows are joined at run time (with kCertificate, or in a
  // loop) and must outlive the expression that built them.
  std::string text;
};

// 16 bytes encode to 24 characters ending in "==", so the padding is checked too. The row with
// base64 over several lines splits this same text by hand and must be changed along with it.
const std::string kCertificate = "Y2VydGlmaWNhdGUgZGF0YQ==";  // "certificate data"

// Texts that one pass reads by itself, giving what Parse gives.
TEST(ParseContexts, ReadsInOnePassWhatParseReads) {
  // Each row must get through OnePass without a nullopt. For example, 017 is copied from the event
  // as written, so the name stays "017" and does not become the octal number 15. Repeated unknown
  // keys pass because only known keys set a bit in `seen`, and the broken second document passes
  // because Read stops at the first DocumentEnd.
  const Case cases[] = {
      {"empty text", ""},
      {"only a comment", "# nothing\n"},
      {"a document that is only null", "--- ~\n"},
      {"a whole document, the current context after the contexts",
       "apiVersion: v1\nclusters:\n- name: c\n  cluster:\n    server: https://c:6443\n"
       "    certificate-authority-data: " +
           kCertificate +
           "\n    insecure-skip-tls-verify: yes\ncontexts:\n- name: a\n  context:\n"
           "    cluster: c\n    user: u\n    namespace: ns\n- name: b\n  context:\n"
           "    cluster: c\n    user: u\ncurrent-context: b\nkind: Config\nusers:\n- name: u\n"
           "  user:\n    token: t\n    client-key-data: " +
           kCertificate + "\n"},
      {"flow style and every scalar style",
       "current-context: 'a b'\ncontexts: [{name: 'a b', context: {cluster: \"c\\tx\", "
       "user: u, namespace: ns}}]\nusers:\n- name: |-\n    u\n  user:\n    token: >\n"
       "      folded\n"},
      {"numbers and booleans as texts, as written",
       "current-context: 017\ncontexts:\n- name: 017\n  context: {cluster: yes, user: 1.50, "
       "namespace: 0x1F}\n"},
      {"null values and entries",
       "current-context: ~\nclusters:\n- ~\n- name: c\n  cluster:\n    server:\n"
       "    insecure-skip-tls-verify: null\ncontexts:\n- name: a\n  context:\n- ~\n"
       "users:\n- name: u\n  user: ~\n"},
      {"null and empty lists", "clusters: ~\ncontexts: []\nusers:\n"},
      {"base64 over several lines",
       "clusters:\n- name: c\n  cluster:\n    certificate-authority-data: |\n      Y2VydGlm\n"
       "      aWNhdGUg\n      ZGF0YQ==\nusers:\n- user: {client-key-data: \"Y2VydGlmaWNh\\r\\n"
       "dGUgZGF0YQ==\"}\n"},
      {"the boolean words of YAML 1.1",
       "clusters: [{cluster: {insecure-skip-tls-verify: Off}}, {cluster: "
       "{insecure-skip-tls-verify: Y}}, {cluster: {insecure-skip-tls-verify: TRUE}}]\n"},
      {"members the model does not know, at every level",
       "preferences: {colors: Off, list: [1, [2, {x: y}]]}\nextensions: [{name: e}]\n"
       "contexts:\n- name: a\n  extensions: [x]\n  context:\n    cluster: c\n    user: u\n"
       "    extensions: {deep: {deeper: [1]}}\nusers:\n- name: u\n  user:\n    exec:\n"
       "      command: get-token\n      args: [--x]\n"},
      {"repeated unknown members", "preferences: {}\npreferences: {a: 1}\ncurrent-context: a\n"},
      {"two documents: the first is read", "current-context: a\n---\ncurrent-context: [\n"},
      {"document markers", "%YAML 1.1\n---\ncurrent-context: a\n...\n"},
      {"a byte order mark and CRLF line ends",
       "\xEF\xBB\xBF"
       "current-context: a\r\ncontexts:\r\n- name: a\r\n  context: {cluster: c, user: u}\r\n"},
      {"a quoted key", "\"current-context\": a\n'contexts': [{'name': a}]\n"},
      {"a merge key written quoted is an ordinary key", "'<<': {current-context: b}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The result tells only that the one pass read the text by itself. Whether the contexts match
    // is checked by expectations inside the helper, which fail the test whatever it returns.
    EXPECT_TRUE(expectContextsAsParseReadsThem(c.text));
  }
}

// Texts that one pass leaves to Parse: its failures, and what needs the whole document.
// ParseContexts still gives what Parse gives, failure for failure.
TEST(ParseContexts, LeavesToParseWhatNeedsTheWholeDocument) {
  // The root mapping is level 1 and the brackets add 100 more, so the last one would be level 101:
  // open() finds the depth already at the limit and returns false.
  std::string deep = "preferences: ";
  for (int i = 0; i < 100; ++i) deep += "[";
  for (int i = 0; i < 100; ++i) deep += "]";
  // Rows that Parse refuses stand beside rows it accepts but reads by rules the one pass does not
  // apply. With current-context given twice, the first sets bit 2 of `seen` (value 4) and the
  // second finds it set, so readMapping returns false and Parse picks b.
  const Case cases[] = {
      {"malformed YAML after the contexts",
       "contexts: [{name: a, context: {cluster: c, user: u}}]\nusers: [\n"},
      {"bytes that are not UTF-8", "contexts: [{name: \"a\xff\"}]\n"},
      {"a bad base64 value in a user entry",
       "contexts: [{name: a}]\nusers: [{name: u, user: {client-key-data: 'Y2Vy dGlm'}}]\n"},
      {"base64 without its padding, in a cluster",
       "clusters: [{name: c, cluster: {certificate-authority-data: YWI}}]\n"},
      {"a number for bytes", "users: [{name: u, user: {client-certificate-data: 1234}}]\n"},
      {"a quoted boolean", "clusters: [{cluster: {insecure-skip-tls-verify: 'yes'}}]\n"},
      {"a number for a boolean", "clusters: [{cluster: {insecure-skip-tls-verify: 1}}]\n"},
      {"a list for a text", "contexts: [{name: [a]}]\n"},
      {"a mapping for the current context", "current-context: {a: b}\n"},
      {"a mapping for a list", "clusters: {a: 1}\n"},
      {"a text for an entry", "users: [u]\n"},
      {"a list for a record", "contexts: [{name: x, context: [1]}]\n"},
      {"a list for the document", "- a\n"},
      {"a text for the document", "hello\n"},
      {"keys in another letter case", "Contexts: [{Name: a, Context: {Cluster: c}}]\n"},
      {"a key in two letter cases",
       "contexts: [{name: a, context: {user: u, User: v}}]\ncurrent-context: a\n"},
      {"a repeated key: the last wins", "current-context: a\ncurrent-context: b\n"},
      {"a repeated list", "contexts: [{name: a}]\ncontexts: [{name: b}]\n"},
      {"a repeated key in a record, the first one wrong",
       "contexts: [{name: a, context: {cluster: [x], cluster: c}}]\n"},
      {"anchors and aliases",
       "base: &b {cluster: c, user: u}\ncontexts: [{name: a, context: *b}]\n"},
      {"an unknown anchor", "contexts: [{name: *a}]\n"},
      {"merge keys", "contexts: [{name: a, context: {<<: {cluster: c}, user: u}}]\n"},
      {"a merge key of the wrong kind", "preferences: {<<: 1}\n"},
      {"tags", "current-context: !!str 123\ncontexts: [{name: !!int 017}]\n"},
      {"a tag that does not fit", "preferences: {x: !!int abc}\n"},
      {"a mapping as a key", "preferences: {{a: 1}: b}\n"},
      {"nested deeper than YAML is read", deep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // False means that the one pass gave nullopt, not that the text is invalid. The helper has by
    // then compared ParseContexts with Parse, error text included.
    EXPECT_FALSE(expectContextsAsParseReadsThem(c.text));
  }
}

// At most 100 levels are read in one pass as Parse reads them.
TEST(ParseContexts, ReadsTheDeepestNestingParseReads) {
  // One bracket fewer than in the test above: the root mapping and 99 lists make exactly 100
  // levels. The two tests together pin the limit from both sides, so a change of yaml::kMaxDepth
  // needs both loops changed.
  std::string deep = "preferences: ";
  for (int i = 0; i < 99; ++i) deep += "[";
  for (int i = 0; i < 99; ++i) deep += "]";
  EXPECT_TRUE(expectContextsAsParseReadsThem(deep));
}

// The file is read as ReadFile reads it: what cannot be read is an empty document, a FIFO,
// a device or a file over the limit the same error, a text ReadFile refuses the same
// failure; a text of several documents, or one left to Parse, gives what ReadFile gives.
TEST(ReadContextsFile, ReadsAndRefusesTheFilesReadFileReadsAndRefuses) {
  kelv::testing::TempDir dir;
  // Asserted because a missing path and a directory both read as an empty document: without the
  // folder the comparison would still pass, having tested nothing new.
  ASSERT_EQ(::mkdir(dir.File("folder").c_str(), 0700), 0);
  const files::test::SpecialFiles special = files::test::MakeSpecialFiles(dir.Path());
  ASSERT_TRUE(special.made);
  std::string large = "current-context: c7\ncontexts:\n";
  // Entries take 44 to 48 bytes, so reaching 1 MiB takes about 22,000 of them, each with its own
  // name; c7, the current context, is among them.
  for (int i = 0; large.size() < (1u << 20); ++i) {
    large += "- name: c" + std::to_string(i) + "\n  context: {cluster: k, user: u}\n";
  }
  // These rows take the different ways through ReadContextsFile: read in one pass from the pieces,
  // read on to the end of the file after the first document, or read again whole for Parse.
  const Case texts[] = {
      {"a document", "current-context: a\ncontexts: [{name: a, context: {user: u}}]\n"},
      {"a MiB of contexts, read in many pieces", large},
      {"more documents after the first", "current-context: a\n---\n[\n---\nb\n"},
      {"a text left to Parse", "x: &a {cluster: c}\ncontexts: [{name: a, context: *a}]\n"},
      {"malformed YAML", "contexts: [\n"},
      {"a bad base64 value in a user entry", "users: [{user: {client-key-data: 'Y2Vy dGlm'}}]\n"},
      {"an empty file", ""},
  };
  // The first three cannot be read and give an empty document without an error; the three special
  // files give an error.
  std::vector<std::string> paths = {dir.File("missing"), dir.File("none/config"),
                                    dir.File("folder"),  special.fifo,
                                    special.zero,        special.huge};
  for (const Case& c : texts) {
    // The number is the count of paths so far, which grows with every push_back, so names do not
    // collide: the six paths above make the first one config6.
    const std::string path = dir.File("config" + std::to_string(paths.size()));
    // A file that was not written would read as an empty document on both sides and hide the
    // failure, hence the assertion.
    ASSERT_TRUE(kelv::testing::WriteFile(path, c.text));
    paths.push_back(path);
  }
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    // A writer at the FIFO ends a read that waits on it, rather than never.
    files::test::FifoWriter writer(special.fifo, "current-context: a\n");
    const ReadResult whole = ReadFile(path);
    // On failure the config is empty, so the loop below adds nothing and only the error is left to
    // compare.
    ContextsResult expected{whole.config.CurrentContext, {}, whole.err};
    for (const ContextWithName& context : whole.config.Contexts) {
      // Filled by position in the order of ContextListing: name, cluster, user, namespace. All
      // four are strings, so a swapped pair would still compile.
      expected.Contexts.push_back(
          {context.Name, context.Details.Cluster, context.Details.User, context.Details.Namespace});
    }
    // Errors are compared by their text, so the two readers may return different error objects as
    // long as the messages agree.
    testing::expectSameContexts(ReadContextsFile(path), expected);
  }
}

}  // namespace
}  // namespace kelv::kubeconfig
