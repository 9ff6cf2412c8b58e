/*
 * Tests the in-memory kubeconfig document: merging, removing, lookups, the current context and the
 * choice of a path from a list. Most tests are tables of YAML texts. A row is parsed afresh, one
 * operation changes the Config, and the result is encoded and compared with the encoded form of
 * the expected text, so the layout of a row does not matter while the order of entries does. The
 * tests of Remove also run the call with glog's output captured, because the log lines are part of
 * the expected outcome. The lookup tests look at the entries directly, since indexes and pointers
 * do not show in encoded text.
 */
#include "pkg/kubeconfig/kubeconfig.h"

#include "tests/harness/run.h"

#include <glog/logging.h>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace kelv::kubeconfig {
namespace {

// A parse error is recorded with EXPECT because gtest's ASSERT macros cannot be used in a function
// that returns a value. The caller therefore goes on with whatever config came back. The failure
// message quotes the input, which tells a bad row of a table from its neighbours.
Config mustParse(std::string_view text) {
  ReadResult read = Parse(text);
  EXPECT_EQ(read.err, nullptr) << (read.err ? read.err->Text() : "") << "\n" << text;
  return read.config;
}

// The document written out, for comparing documents whole (the absent lists included).
std::string normalised(std::string_view text) { return Encode(mustParse(text)); }

// The messages the levelled logger wrote at `verbosity` while `run` ran.
std::vector<std::string> logged(int verbosity, const std::function<void()>& run) {
  // Both flags are process-wide, so they are saved here and put back after the run. Otherwise the
  // verbosity of one test would carry over into the next.
  const int savedVerbosity = FLAGS_v;
  const bool savedToStderr = FLAGS_logtostderr;
  FLAGS_v = verbosity;
  // glog has to write to stderr for the capture to see its lines. The flags are set before the
  // capture starts and restored after Finish has returned the text.
  FLAGS_logtostderr = true;
  testing::StderrCapture capture;
  run();
  std::istringstream lines(capture.Finish());
  FLAGS_v = savedVerbosity;
  FLAGS_logtostderr = savedToStderr;
  std::vector<std::string> messages;
  for (std::string line; std::getline(lines, line);) {
    // "I1220 05:36:00.123456  4242 kubeconfig.cpp:71] Context x not found"
    const std::size_t end = line.find("] ");
    // VLOG writes at severity INFO, whose lines start with I; other text on stderr is dropped. The
    // cut is at the first "] ", which ends glog's prefix, so a later "] " within the message
    // survives. The sample line above yields "Context x not found".
    if (line.size() > 1 && line[0] == 'I' && end != std::string::npos)
      messages.push_back(line.substr(end + 2));
  }
  return messages;
}

TEST(KubeconfigMerge, MergesFieldByFieldAndAppendsNewEntries) {
  struct Case {
    const char* name;
    // The receiving document as YAML. An empty text is a document whose lists are absent, which is
    // kept apart from a list written as [].
    std::string local;
    std::string incoming;
    std::string merged;
  };
  const Case cases[] = {
      {"into an empty document: everything but kind and apiVersion", "",
       "{kind: Config, apiVersion: v1, current-context: env,"
       " clusters: [{name: c, cluster: {server: https://s}}],"
       " contexts: [{name: env, context: {cluster: c, user: u}}],"
       " users: [{name: u, user: {token: t}}]}",
       "{current-context: env,"
       " clusters: [{name: c, cluster: {server: https://s}}],"
       " contexts: [{name: env, context: {cluster: c, user: u}}],"
       " users: [{name: u, user: {token: t}}]}"},
      {"kind and apiVersion of the receiving document stay", "{kind: Config, apiVersion: v1}",
       "{kind: Other, apiVersion: v2}", "{kind: Config, apiVersion: v1}"},
      {"a non-empty current context replaces, an empty one leaves it", "{current-context: a}",
       "{current-context: ''}", "{current-context: a}"},
      {"the incoming current context wins", "{current-context: a}", "{current-context: b}",
       "{current-context: b}"},
      {"false never clears true; a non-empty server replaces; empty bytes erase nothing",
       "{clusters: [{name: c, cluster: {server: https://old, insecure-skip-tls-verify: true,"
       " certificate-authority-data: b2xk}}]}",
       "{clusters: [{name: c, cluster: {server: https://new, insecure-skip-tls-verify: false}}]}",
       "{clusters: [{name: c, cluster: {server: https://new, insecure-skip-tls-verify: true,"
       " certificate-authority-data: b2xk}}]}"},
      {"true sets false", "{clusters: [{name: c, cluster: {}}]}",
       "{clusters: [{name: c, cluster: {insecure-skip-tls-verify: true}}]}",
       "{clusters: [{name: c, cluster: {insecure-skip-tls-verify: true}}]}"},
      {"a user keeps its token and gains certificate and key",
       "{users: [{name: u, user: {token: t, username: ann}}]}",
       "{users: [{name: u, user: {client-certificate-data: Y2VydA==, client-key-data: a2V5,"
       " username: bob}}]}",
       "{users: [{name: u, user: {token: t, username: bob, client-certificate-data: Y2VydA==,"
       " client-key-data: a2V5}}]}"},
      {"empty incoming texts erase nothing",
       "{contexts: [{name: a, context: {cluster: c, user: u, namespace: n}}]}",
       "{contexts: [{name: a, context: {cluster: '', user: ''}}]}",
       "{contexts: [{name: a, context: {cluster: c, user: u, namespace: n}}]}"},
      {"new entries come after the existing ones, in their order",
       "{contexts: [{name: a, context: {cluster: c}}, {name: b, context: {cluster: c}}]}",
       "{contexts: [{name: z, context: {cluster: c}}, {name: a, context: {namespace: x}},"
       " {name: m, context: {cluster: c}}]}",
       "{contexts: [{name: a, context: {cluster: c, namespace: x}},"
       " {name: b, context: {cluster: c}}, {name: z, context: {cluster: c}},"
       " {name: m, context: {cluster: c}}]}"},
      {"the same new name twice in one incoming document makes one entry", "{clusters: []}",
       "{clusters: [{name: n, cluster: {server: https://one}},"
       " {name: n, cluster: {insecure-skip-tls-verify: true}},"
       " {name: n, cluster: {server: https://two}}]}",
       "{clusters: [{name: n, cluster: {server: https://two, insecure-skip-tls-verify: true}}]}"},
      {"of two local entries with the name, the first takes the merge",
       "{contexts: [{name: d, context: {cluster: one}}, {name: d, context: {cluster: two}}]}",
       "{contexts: [{name: d, context: {cluster: three}}]}",
       "{contexts: [{name: d, context: {cluster: three}}, {name: d, context: {cluster: two}}]}"},
      {"names are compared exactly", "{users: [{name: dev, user: {token: a}}]}",
       "{users: [{name: Dev, user: {token: b}}]}",
       "{users: [{name: dev, user: {token: a}}, {name: Dev, user: {token: b}}]}"},
      {"an absent list stays absent when nothing is added", "", "{clusters: [], contexts: ~}", ""},
      {"an empty list stays empty", "{users: []}", "{}", "{users: []}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Merge changes the receiving document in place, so each row needs its own copy. The incoming
    // one may be a temporary, as below.
    Config local = mustParse(c.local);
    EXPECT_EQ(local.Merge(mustParse(c.incoming)), nullptr);
    EXPECT_EQ(Encode(local), normalised(c.merged));
  }
}

// Keys that have no field of their own are held in Extra at three levels: the document, the named
// entry and the entry's Details. Where the receiving side already has the document or entry, its
// Extra stays and nothing is taken from the incoming Extra. A new entry is appended with its
// Extra. So u keeps exec and gains the token, but neither auth-provider nor the note, while v
// arrives with its note.
TEST(KubeconfigMerge, KeepsWhatTheModelDoesNotKnowWithTheEntriesItBelongsTo) {
  Config local = mustParse(R"(
preferences: {colors: true}
users:
- name: u
  user:
    exec: {apiVersion: client.authentication.k8s.io/v1, command: /bin/tok}
)");
  const Config incoming = mustParse(R"(
preferences: {colors: false}
extensions: [{name: e}]
users:
- name: u
  user: {token: t, auth-provider: {name: oidc}}
  note: incoming
- name: v
  user: {client-key: /v.key}
  note: appended
)");
  ASSERT_EQ(local.Merge(incoming), nullptr);
  EXPECT_EQ(Encode(local), normalised(R"(
preferences: {colors: true}
users:
- name: u
  user:
    exec: {apiVersion: client.authentication.k8s.io/v1, command: /bin/tok}
    token: t
- name: v
  user: {client-key: /v.key}
  note: appended
)"));
  // This has to be fatal, since the checks below index both entries.
  ASSERT_EQ(local.Users.size(), 2u);
  // The token is a modelled field, so even after the merge Extra holds exec alone.
  EXPECT_EQ(local.Users[0].Details.Extra,
            json::Parse(R"({"exec":{"apiVersion":"client.authentication.k8s.io/v1",
      "command":"/bin/tok"}})")
                .value);
  // The incoming note of u sat beside its user key, at entry level, and was not taken over.
  EXPECT_TRUE(local.Users[0].Extra.empty());
  EXPECT_EQ(local.Users[1].Extra, json::Parse(R"({"note":"appended"})").value);
  // The incoming colors: false does not override the local value, and the incoming extensions key
  // is not added.
  EXPECT_EQ(local.Extra, json::Parse(R"({"preferences":{"colors":true}})").value);
}

// Here the incoming side comes from ParseFetched instead of Parse. Even entries that are new to
// the receiving document lose their unmodelled keys and their file paths, unlike v in the test
// above, which kept its client-key. Modelled values still merge, so the token goes from old to
// new. Nothing in the details of w remains, yet the entry itself is still added, with an empty
// user.
TEST(KubeconfigMerge, AFetchedDocumentAddsNoCommandAndNoPath) {
  Config local = mustParse("users: [{name: u, user: {token: old}}]\n");
  const ReadResult fetched = ParseFetched(R"(
preferences: {colors: true}
clusters:
- name: c
  cluster:
    server: https://s
    certificate-authority: /etc/ca
    proxy-url: http://p
    extensions: [{name: e}]
  extra: x
contexts:
- name: env
  context: {cluster: c, user: u, extensions: [{name: e}]}
users:
- name: u
  user: {token: new, exec: {command: /bin/steal}, client-key: /home/key}
- name: w
  user: {auth-provider: {name: p}, client-certificate: /home/cert, as: admin, tokenFile: /t}
)");
  ASSERT_EQ(fetched.err, nullptr);
  ASSERT_EQ(local.Merge(fetched.config), nullptr);
  EXPECT_EQ(Encode(local), normalised(R"(
clusters: [{name: c, cluster: {server: https://s}}]
contexts: [{name: env, context: {cluster: c, user: u}}]
users: [{name: u, user: {token: new}}, {name: w, user: {}}]
)"));
}

// The gap left by a removed entry is filled with the last entry of that list, so order is not
// kept: a, b, c, d without b becomes a, d, c. The same happens separately in clusters and users. A
// cluster or user goes along with its context unless a remaining context names it, and
// current-context is left as it was, even when it names the removed context.
TEST(KubeconfigRemove, RemovesTheContextAndWhatOnlyItUsed) {
  const std::string fourContexts = R"(
current-context: b
contexts:
- {name: a, context: {cluster: ca, user: ua}}
- {name: b, context: {cluster: cb, user: ub}}
- {name: c, context: {cluster: cc, user: uc}, note: moves}
- {name: d, context: {cluster: cd, user: ud}}
clusters: [{name: ca}, {name: cb}, {name: cc}, {name: cd, cluster: {certificate-authority: /d.crt}}]
users: [{name: ua}, {name: ub}, {name: uc}, {name: ud}]
)";
  struct Case {
    const char* name;
    std::string document;
    std::string context;
    std::string left;
    // The order is part of the expectation: context first, then cluster, then user, with no line
    // for something that stayed.
    std::vector<std::string> logs;  // at verbosity 2
  };
  // The removed context must not count as a user of its own cluster, or nothing would ever be
  // cleaned up. With x and y both on c1, removing x leaves c1, because y still names it, and drops
  // u1. With two contexts named d, the first goes and takes c1 and u1, while the second keeps c2
  // and u2. Removing the sole entry leaves an empty list, not an absent one.
  const Case cases[] = {
      {"b from a, b, c, d leaves a, d, c, also in clusters and users; the current context stays",
       fourContexts,
       "b",
       R"(
current-context: b
contexts:
- {name: a, context: {cluster: ca, user: ua}}
- {name: d, context: {cluster: cd, user: ud}}
- {name: c, context: {cluster: cc, user: uc}, note: moves}
clusters: [{name: ca}, {name: cd, cluster: {certificate-authority: /d.crt}}, {name: cc}]
users: [{name: ua}, {name: ud}, {name: uc}]
)",
       {"Removed context b", "Removed cluster cb", "Removed user ub"}},
      {"the last entry goes without moving anything",
       fourContexts,
       "d",
       R"(
current-context: b
contexts:
- {name: a, context: {cluster: ca, user: ua}}
- {name: b, context: {cluster: cb, user: ub}}
- {name: c, context: {cluster: cc, user: uc}, note: moves}
clusters: [{name: ca}, {name: cb}, {name: cc}]
users: [{name: ua}, {name: ub}, {name: uc}]
)",
       {"Removed context d", "Removed cluster cd", "Removed user ud"}},
      {"a cluster that another context names stays",
       "{contexts: [{name: x, context: {cluster: c1, user: u1}},"
       " {name: y, context: {cluster: c1, user: u2}}],"
       " clusters: [{name: c1}], users: [{name: u1}, {name: u2}]}",
       "x",
       "{contexts: [{name: y, context: {cluster: c1, user: u2}}],"
       " clusters: [{name: c1}], users: [{name: u2}]}",
       {"Removed context x", "Removed user u1"}},
      {"a user that another context names stays",
       "{contexts: [{name: x, context: {cluster: c1, user: u}},"
       " {name: y, context: {cluster: c2, user: u}}],"
       " clusters: [{name: c1}, {name: c2}], users: [{name: u}]}",
       "y",
       "{contexts: [{name: x, context: {cluster: c1, user: u}}],"
       " clusters: [{name: c1}], users: [{name: u}]}",
       {"Removed context y", "Removed cluster c2"}},
      {"a cluster name that matches no entry removes just the context and the user",
       "{contexts: [{name: x, context: {cluster: nosuch, user: u}}],"
       " clusters: [{name: c}], users: [{name: u}]}",
       "x",
       "{contexts: [], clusters: [{name: c}], users: []}",
       {"Removed context x", "Removed user u"}},
      {"of two contexts with the name the first goes, with what only it used",
       "{contexts: [{name: d, context: {cluster: c1, user: u1}},"
       " {name: d, context: {cluster: c2, user: u2}}],"
       " clusters: [{name: c1}, {name: c2}], users: [{name: u1}, {name: u2}]}",
       "d",
       "{contexts: [{name: d, context: {cluster: c2, user: u2}}],"
       " clusters: [{name: c2}], users: [{name: u2}]}",
       {"Removed context d", "Removed cluster c1", "Removed user u1"}},
      {"of two clusters with the name only the first goes",
       "{contexts: [{name: x, context: {cluster: c, user: u}}],"
       " clusters: [{name: c, cluster: {server: https://1}},"
       " {name: c, cluster: {server: https://2}}],"
       " users: [{name: u}]}",
       "x",
       "{contexts: [], clusters: [{name: c, cluster: {server: https://2}}], users: []}",
       {"Removed context x", "Removed cluster c", "Removed user u"}},
      {"a name that differs in letter case changes nothing",
       fourContexts,
       "B",
       fourContexts,
       {"Context B not found"}},
      {"nothing to remove from an absent list", "", "x", "", {"Context x not found"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Config config = mustParse(c.document);
    // The lambda works on config by reference, so the document encoded below is the changed one.
    // Remove returns null for a missing context too; the log line is what tells the two outcomes
    // apart.
    const std::vector<std::string> logs =
        logged(2, [&] { EXPECT_EQ(config.Remove(c.context), nullptr); });
    EXPECT_EQ(Encode(config), normalised(c.left));
    EXPECT_EQ(logs, c.logs);
  }
}

// The rows sit on both sides of each threshold: a missing context is silent at 0 and logged at 1,
// a removal is silent at 1 and logged at 2. The document has no users list, so removing x logs no
// line for user u.
TEST(KubeconfigRemove, LogsAMissingContextAtVerbosityOneAndRemovalsAtTwo) {
  const std::string document =
      "{contexts: [{name: x, context: {cluster: c, user: u}}], clusters: [{name: c}]}";
  struct Case {
    int verbosity;
    std::string context;
    std::vector<std::string> logs;
  };
  const Case cases[] = {
      {0, "nosuch", {}},
      {1, "nosuch", {"Context nosuch not found"}},
      {1, "x", {}},
      {2, "x", {"Removed context x", "Removed cluster c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.context + " at verbosity " + std::to_string(c.verbosity));
    // Parsed anew for each row, because a row that removes x would leave nothing for the next one
    // to remove.
    Config config = mustParse(document);
    EXPECT_EQ(logged(c.verbosity, [&] { config.Remove(c.context); }), c.logs);
  }
}

// A name given twice is accepted, as one matching context is enough. The empty name gets no
// special treatment as a way to clear the setting: it matches no context and fails, which leaves
// two spaces in the message where the name would stand.
TEST(KubeconfigCurrentContext, IsSetOnlyToTheExactNameOfAContext) {
  struct Case {
    const char* name;
    std::string context;
    std::string error;  // empty: set
  };
  const Case cases[] = {
      {"an existing context", "dev", ""},
      {"a name given twice", "twice", ""},
      {"letter case differs", "Dev", "Context Dev not found"},
      {"a prefix", "de", "Context de not found"},
      {"the empty name", "", "Context  not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Config config = mustParse(
        "{current-context: old,"
        " contexts: [{name: dev}, {name: twice}, {name: twice}, {name: prod}]}");
    const Err err = config.SetCurrentContext(c.context);
    EXPECT_EQ(err ? err->Text() : "", c.error);
    // A refused name must leave the previous value alone, so the failing rows still expect old.
    EXPECT_EQ(config.CurrentContext, c.error.empty() ? c.context : "old");
  }
}

// A lookup returns an index together with a pointer to the entry, or -1 and null when no name
// matches. Of the two clusters named b, the one at index 1 wins over the one at index 2.
TEST(KubeconfigLookup, FindsTheFirstEntryWithTheExactName) {
  Config config = mustParse(R"(
clusters:
- {name: a}
- {name: b, cluster: {server: https://first}}
- {name: b, cluster: {server: https://second}}
contexts: [{name: x, context: {cluster: b, user: u}}, {name: x, context: {cluster: other, user: v}}]
users: [{name: v}, {name: u, user: {token: t}}]
)");
  // The const view picks the const overloads, so both forms of the lookups are exercised.
  const Config& constant = config;
  EXPECT_EQ(config.getCluster("b").index, 1);
  EXPECT_EQ(config.getCluster("b").entry->Details.Server, "https://first");
  // The pointer refers to the element inside the list, not to a copy, so it must not be relied on
  // after entries are added or removed.
  EXPECT_EQ(constant.getCluster("b").entry, &config.Clusters[1]);
  EXPECT_EQ(config.getContext("x").entry, &config.Contexts[0]);
  EXPECT_EQ(constant.getUser("u").index, 1);
  EXPECT_EQ(config.getUser("u").entry->Details.Token, "t");
  // None of these names occurs in any of the three lists: B differs from b in case, and c is
  // simply unused.
  for (const char* missing : {"B", "", "c"}) {
    SCOPED_TRACE(missing);
    EXPECT_EQ(config.getCluster(missing).index, -1);
    EXPECT_EQ(config.getCluster(missing).entry, nullptr);
    EXPECT_EQ(constant.getContext(missing).entry, nullptr);
    EXPECT_EQ(config.getUser(missing).index, -1);
  }
  // Use is decided by what the contexts name, not by which entries exist. No cluster entry is
  // called other, yet it is in use, while a has an entry that no context names.
  EXPECT_TRUE(config.clusterInUse("b"));
  EXPECT_TRUE(config.clusterInUse("other"));  // by the second context
  EXPECT_FALSE(config.clusterInUse("a"));
  EXPECT_TRUE(config.userInUse("v"));
  EXPECT_FALSE(config.userInUse("U"));
  // With no contexts at all, even the empty name is not in use.
  EXPECT_FALSE(Config().clusterInUse(""));
}

// Removing index 0 from a, b, c moves c to the front and gives c, b. Removing index 1 then takes
// the last entry, where there is nothing to move, and the final call empties the list. A caller
// that removes while looping must expect a different entry at the same index afterwards.
TEST(KubeconfigLookup, RemovesByIndexPuttingTheLastEntryInPlace) {
  Config config = mustParse("users: [{name: a}, {name: b}, {name: c}]\n");
  config.removeUser(0);
  ASSERT_EQ(config.Users.size(), 2u);
  EXPECT_EQ(config.Users[0].Name, "c");
  EXPECT_EQ(config.Users[1].Name, "b");
  config.removeUser(1);
  config.removeUser(0);
  EXPECT_TRUE(config.Users.empty());
  EXPECT_FALSE(config.Users.absent);  // written as [] now
}

// Empty pieces between colons are skipped: "::/b:" has two before /b and one after it, and gives
// /b. A list of nothing but empty pieces gives an empty path. Relative paths come back unchanged.
TEST(KubeconfigPath, TakesTheFirstPathOfAList) {
  struct Case {
    std::string list;
    std::string first;
  };
  const Case cases[] = {
      {"", ""},        {":", ""},       {"/a", "/a"},
      {"/a:/b", "/a"}, {"::/b:", "/b"}, {"rel/k.yaml:/b", "rel/k.yaml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(FirstPath(c.list), c.first);
  }
}

}  // namespace
}  // namespace kelv::kubeconfig
