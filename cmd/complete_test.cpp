// kelv __complete and kelv completion, in-process: the words of the tree, the kubeconfig
// contexts and the names that a fake platform holds.
#include "cmd/completer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cmd/catalog_testutil.h"
#include "tests/fake/platform.h"
#include "tests/harness/files.h"
#include "tests/harness/loopback.h"
#include "tests/harness/run.h"
#include "tests/harness/words.h"

namespace kelv::cmd {
namespace {

using Env = std::map<std::string, std::optional<std::string>>;
using catalogtest::Catalog;
using catalogtest::Definition;
using objecttest::List;

// `kelv __complete -- words...` with HOME `home` (empty: a fresh one) and KUBECONFIG unset
// unless `env` sets it. Completion never fails and never writes to the error stream.
testing::RunResult complete(std::vector<std::string> words, Env env = {},
                            const std::string& home = "") {
  // The words are taken by value, so the caller's table keeps its short form while the failure
  // messages below show the whole line: {"v"} runs as `__complete -- v`.
  words.insert(words.begin(), {"__complete", "--"});
  // emplace leaves an existing key alone, so a KUBECONFIG given by the caller wins and only a
  // missing one becomes nullopt, which means unset. Without this a KUBECONFIG of the shell that
  // runs the tests could decide the context cases.
  env.emplace("KUBECONFIG", std::nullopt);
  testing::RunResult run = testing::RunKelv(words, {.env = env, .home = home});
  // EXPECT rather than ASSERT: a fatal assertion cannot be used in a function that returns a
  // value, and this way the caller still compares the output after a failure here.
  EXPECT_EQ(run.status, 0) << testing::Joined(words);
  EXPECT_EQ(run.err, "") << testing::Joined(words);
  return run;
}

// One command line and its whole expected output. The last of `words` is the one under the cursor
// and may be empty. `out` holds a candidate per line, with a tab and its description where it has
// one, and then the directive line: ":4" where the shell is to add nothing, ":8" where it
// completes file names.
struct Case {
  std::vector<std::string> words;
  std::string out;
};

// Runs each case as a kelv run of its own, all with the same `env` and `home`. With `home` left
// empty every case gets its own fresh directory, so no case can depend on files left by another.
void expectCompletions(const std::vector<Case>& cases, const Env& env = {},
                       const std::string& home = "") {
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Joined(c.words));
    EXPECT_EQ(complete(c.words, env, home).out, c.out);
  }
}

// Covers the words that need no lookup, so no case here sets credentials. Names go before aliases:
// "v" starts the name `version`, so the alias vc stays out, while "vi" starts no name and brings
// up the alias virtualcluster. In the same way "appl" does not start `apps`, and both longer
// aliases appear.
TEST(Complete, CommandWordsAliasesAndValidWords) {
  // A command's name; its aliases only where the typed prefix starts no name.
  const std::string catalogs = "catalogs\tManage applicaton definitions from a catalog\n";
  // The descriptions are compared byte for byte with those of the command tree, so a changed help
  // text has to be changed here too.
  const std::string envApps = "apps\tManage applications running in a environment\n";
  // The order of the candidates is part of the check. Valid words, shells and services come in the
  // order in which they are declared, not sorted: bash, zsh, fish.
  expectCompletions({
      // Neither completion nor __complete: hidden commands are never offered.
      {{""},
       catalogs + "clusters\tmanage Kubernetes clusters\n"
                  "environments\tManage environments and workloads\n"
                  "help\tHelp about any command\n"
                  "kubeconfig\tManage Kubernetes client (e.g. kubectl) configurations\n"
                  "login\tSign in to Kelvora\n"
                  "providers\tview available cloud providers\n"
                  "raw\tDirect access to the Kelvora REST API\n"
                  "version\tShow version and build information\n:4\n"},
      {{"kc"}, "kc\tManage Kubernetes client (e.g. kubectl) configurations\n:4\n"},
      {{"v"}, "version\tShow version and build information\n:4\n"},  // not the alias vc
      {{"vi"}, "virtualcluster\tManage environments and workloads\n:4\n"},
      {{"environments", "appl"},
       "applications\tManage applications running in a environment\n"
       "application\tManage applications running in a environment\n:4\n"},
      {{"help", "vc", "g"}, "get\tRetrieve environment data\n:4\n"},
      {{"help", "k"}, "kubeconfig\tManage Kubernetes client (e.g. kubectl) configurations\n:4\n"},
      {{"completion", ""}, "bash\nzsh\nfish\n:4\n"},
      {{"completion", "z"}, "zsh\n:4\n"},
      {{"cat"}, catalogs + ":4\n"},
      {{"comp"}, ":4\n"},
      {{"__"}, ":4\n"},
      {{"env", "apps", "r"}, "run\tRun an application in a environment\n:4\n"},
      {{"environments", "a"}, envApps + ":4\n"},
      {{"help", "kc", "s"}, "set\tSet the current context\n:4\n"},
      {{"clusters", "get", ""}, "hostclusters\nhostcluster\nclusterpolicies\nclusterpolicy\n:4\n"},
      {{"clu", "get", "cluster"}, "clusterpolicies\nclusterpolicy\n:4\n"},
      {{"clusters", "get", "hostclusters", ""}, ":4\n"},
      // `catalogs get` takes no argument, so none is offered.
      {{"catalogs", "get", ""}, ":4\n"},
      {{"environments", "get", "e1", "po"}, "pods\npod\n:4\n"},
      {{"environments", "get", "e1", "net"},
       "networkPolicies\nnetworkpolicies\nnetworkpolicy\nnetworkPolicy\nnetpol\n:4\n"},
      {{"raw", ""}, "catalog\nenvironments\ncluster\nusers\nsecurity\nconfig\n:4\n"},
      {{"raw", "catalog", ""}, ":4\n"},
      {{"nope", ""}, ":4\n"},
  });
}

// Covers a cursor word that is an option, the value of an option, or an argument after "--". None
// of the expected values comes from the platform.
TEST(Complete, OptionsAndTheirValues) {
  // The options that every command takes. They follow the command's own options and its help, in
  // long and short form. The second case cannot reuse this text: its cursor word "--" starts only
  // the long forms, so -v and -h drop out, and --catalog is gone because the line has already
  // given it.
  const std::string global =
      "--v\tlog level for V logs\n-v\tlog level for V logs\n"
      "--url\tthe URL address for Kelvora (env KELVORA_URL)\n"
      "--token\tthe API token for your Kelvora account (env KELVORA_TOKEN)\n"
      "--insecure\tallow connection to an address with a self-signed or non-verifiable "
      "certificate (not recommended)\n";
  // All methods, for an empty cursor word; a prefix narrows them, so "P" leaves POST and PUT.
  const std::string methods = "GET\nPOST\nPUT\nDELETE\nOPTIONS\n:4\n";
  // An option's value can be typed in three ways. As a word of its own it is offered bare. After
  // "=" the cursor word includes the option, so the candidate repeats it: "--method=D" gives
  // "--method=DELETE". In a group of short options the last one takes the next word, so "-hm"
  // followed by "O" gives OPTIONS.
  expectCompletions({
      // The logger's hidden options (--logtostderr, --vmodule, ...) are never offered.
      {{"catalogs", "apps", "export", "-"},
       "--catalog\tthe catalog name\n-c\tthe catalog name\n"
       "--help\thelp for export\n-h\thelp for export\n" +
           global + ":4\n"},
      {{"catalogs", "apps", "export", "--catalog", "c1", "--"},
       "--help\thelp for export\n--v\tlog level for V logs\n"
       "--url\tthe URL address for Kelvora (env KELVORA_URL)\n"
       "--token\tthe API token for your Kelvora account (env KELVORA_TOKEN)\n"
       "--insecure\tallow connection to an address with a self-signed or non-verifiable "
       "certificate (not recommended)\n:4\n"},
      {{"environments", "delete", "--f"}, ":4\n"},
      {{"--lo"}, ":4\n"},
      {{"kubeconfig", "update", "--re"}, "--remove\tremove a context\n:4\n"},
      // After "--" every word is an argument.
      {{"catalogs", "apps", "export", "--", "-"}, ":4\n"},
      {{"raw", "--", "c"}, "catalog\ncluster\nconfig\n:4\n"},
      {{"raw", "-m", ""}, methods},
      {{"raw", "catalog", "x", "--method", "P"}, "POST\nPUT\n:4\n"},
      {{"raw", "--method=D"}, "--method=DELETE\n:4\n"},
      {{"raw", "-hm", "O"}, "OPTIONS\n:4\n"},
      // File names: the shell completes them.
      {{"raw", "--file", ""}, ":8\n"},
      {{"catalogs", "apps", "create", "x", "-f", "a"}, ":8\n"},
      {{"environments", "apps", "apply", "--file=./"}, ":8\n"},
      {{"kubeconfig", "get", "-f", ""}, ":8\n"},
      {{"login", "--file", ""}, ":8\n"},
      // A value nobody knows.
      {{"catalogs", "get", "--url", ""}, ":4\n"},
      {{"clusters", "create", "gke", "--node-count", ""}, ":4\n"},
  });
}

// A kubeconfig file with the contexts `names`.
std::string kubeconfigWith(const std::vector<std::string>& names) {
  // The current context is dev whatever `names` holds. That does no harm, because completion reads
  // the list of contexts and not this entry.
  std::string text = "apiVersion: v1\nkind: Config\ncurrent-context: dev\ncontexts:\n";
  for (const std::string& name : names) {
    // The quotes keep a name with colons, such as arn:aws:eks:prod, a plain string in YAML.
    // Cluster c and user u are defined nowhere in the file; only the name matters to completion.
    text += "- name: \"" + name + "\"\n  context: {cluster: c, user: u}\n";
  }
  return text;
}

// The stream is a temporary, so the file is flushed and closed when the statement ends and the
// next kelv run reads all of it. An ofstream makes no directories: the parent must exist
// beforehand.
void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Each file holds different context names, so the output tells which file was read.
TEST(Complete, ContextsOfTheKubeconfigFile) {
  testing::TempDir home;
  const std::string named = home.Path() + "/named.yaml";
  const std::string fromEnv = home.Path() + "/env.yaml";
  // Has to come before the write of .kube/config, which needs the directory. ASSERT ends the test
  // here, since all later cases with the default file would fail for the same reason.
  ASSERT_EQ(mkdir((home.Path() + "/.kube").c_str(), 0700), 0);
  writeFile(home.Path() + "/.kube/config", kubeconfigWith({"dev", "arn:aws:eks:prod"}));
  writeFile(named, kubeconfigWith({"one", "two"}));
  // The KUBECONFIG value tested below starts with ":", which makes its first entry empty. That
  // entry is skipped, so env.yaml counts as the first path, and the contexts of named.yaml after
  // it are not merged in.
  writeFile(fromEnv, kubeconfigWith({"env-a"}));
  // The contexts in file order, dev first although it sorts after arn.
  const std::string both = "dev\narn:aws:eks:prod\n:4\n";

  // The default file: $HOME/.kube/config.
  expectCompletions({{{"kubeconfig", "set", ""}, both},
                     {{"kc", "set", "a"}, "arn:aws:eks:prod\n:4\n"},
                     {{"kubeconfig", "remove", ""}, both},
                     {{"kubeconfig", "rm", "d"}, "dev\n:4\n"},
                     {{"kubeconfig", "update", "--remove", ""}, both},
                     {{"kubeconfig", "update", "--remove=d"}, "--remove=dev\n:4\n"},
                     {{"kubeconfig", "set", "dev", ""}, ":4\n"},
                     // --file names the file, wherever it stands before the cursor.
                     {{"kubeconfig", "set", "-f", named, ""}, "one\ntwo\n:4\n"},
                     {{"kubeconfig", "remove", "--file=" + named, "t"}, "two\n:4\n"},
                     {{"kubeconfig", "set", "--file", home.Path() + "/none.yaml", ""}, ":4\n"},
                     {{"kubeconfig", "set", "--file", home.Path(), ""}, ":4\n"}},
                    {}, home.Path());
  // $KUBECONFIG's first path before $HOME's file.
  expectCompletions({{{"kubeconfig", "set", ""}, "env-a\n:4\n"}},
                    {{"KUBECONFIG", ":" + fromEnv + ":" + named}}, home.Path());
  // A file that is no kubeconfig, and no HOME at all: nothing, and nothing printed.
  const std::string broken = home.Path() + "/broken.yaml";
  // The list is never closed, so reading the file as YAML fails.
  writeFile(broken, "contexts: [1, 2\n");
  // This home still holds a valid .kube/config with dev in it. The empty answer therefore also
  // shows that an unreadable --file does not fall back to the default file.
  expectCompletions({{{"kubeconfig", "set", "--file", broken, ""}, ":4\n"}}, {}, home.Path());
  expectCompletions({{{"kubeconfig", "set", ""}, ":4\n"}}, {{"HOME", std::nullopt}});
}

// Each case checks two things: the names offered and the exact requests made to get them.
TEST(Complete, NamesFromThePlatform) {
  // The ids differ from the names in these lists, so an id offered by mistake would show in the
  // output.
  const std::string catalogs = List({Catalog("C1", "c1"), Catalog("C2", "prod-c2")});
  const std::string environments =
      R"([{"id":"E1","modelIndex":"Environment","service":"environments","name":"dev"},)"
      R"({"id":"E2","modelIndex":"Environment","service":"environments","name":"staging"},)"
      R"({"id":"E3","modelIndex":"Environment","service":"environments"}])";
  const std::string definitions = List({Definition("D1", "web"), Definition("D2", "worker")});
  // The routes are a vector and not a map because their order counts: the same list serves as the
  // expected request log.
  struct PlatformCase {
    std::vector<std::string> words;
    std::vector<std::pair<std::string, fake::Response>> routes;  // GET path, answer
    std::string out;
  };
  // The path asked when catalog names are wanted, and also when --catalog's name has to be turned
  // into an id.
  const std::string kCatalogs = "/catalog/api/catalogs";
  // With a capital C: the path asked when a command needs a catalog and --catalog names none. Only
  // a single catalog in the answer leads on to its definitions.
  const std::string kAll = "/catalog/api/Catalogs";
  const std::string kEnvironments = "/environments/api/environments";
  // Holds the id C1, not the name c1. A case that reaches this path shows that the catalog was
  // looked up first and its id taken from the answer.
  const std::string kDefinitions = "/catalog/api/Catalog/C1/applications";
  // A case with definitions needs two requests. For `catalogs apps export --catalog c1` the first
  // answer turns c1 into C1, and the second lists web and worker. If either one fails, as with the
  // 404 in the last case, nothing is offered.
  const PlatformCase cases[] = {
      {{"catalogs", "apps", "export", "--catalog", ""},
       {{kCatalogs, {200, catalogs}}},
       "c1\nprod-c2\n:4\n"},
      {{"catalogs", "apps", "get", "-c", "p"}, {{kCatalogs, {200, catalogs}}}, "prod-c2\n:4\n"},
      {{"env", "apps", "run", "x", "--catalog=c"},
       {{kCatalogs, {200, catalogs}}},
       "--catalog=c1\n:4\n"},
      {{"catalogs", "delete", ""}, {{kCatalogs, {200, catalogs}}}, "c1\nprod-c2\n:4\n"},
      // An environment without a name is left out.
      {{"env", "apps", "get", "--environment", ""},
       {{kEnvironments, {200, environments}}},
       "dev\nstaging\n:4\n"},
      {{"environments", "get", "s"}, {{kEnvironments, {200, environments}}}, "staging\n:4\n"},
      {{"environments", "delete", ""},
       {{kEnvironments, {200, environments}}},
       "dev\nstaging\n:4\n"},
      // Definitions: of --catalog's catalog, looked up by name, or of the only catalog.
      {{"catalogs", "apps", "export", "--catalog", "c1", ""},
       {{kCatalogs, {200, List({Catalog("C1", "c1")})}}, {kDefinitions, {200, definitions}}},
       "web\nworker\n:4\n"},
      {{"catalogs", "apps", "delete", "w"},
       {{kAll, {200, List({Catalog("C1", "c1")})}}, {kDefinitions, {200, definitions}}},
       "web\nworker\n:4\n"},
      {{"environments", "apps", "run", "x", "-a", "we"},
       {{kAll, {200, List({Catalog("C1", "c1")})}}, {kDefinitions, {200, definitions}}},
       "web\n:4\n"},
      // Several catalogs and none named: no definitions.
      {{"catalogs", "apps", "run", ""}, {{kAll, {200, catalogs}}}, ":4\n"},
      {{"clusters", "delete", ""},
       {{"/cluster/api/hostClusters", {200, List({Catalog("H1", "host-1")})}}},
       "host-1\n:4\n"},
      {{"environments", "create", "e", "--cluster", ""},
       {{"/environments/api/Cluster", {200, List({Catalog("K1", "kube-1")})}}},
       "kube-1\n:4\n"},
      {{"environments", "create", "e", "--type="},
       {{"/environments/api/environmentResourceTypes",
         {200, R"([{"name":"small"},{"name":"large"}])"}}},
       "--type=small\n--type=large\n:4\n"},
      {{"clusters", "create", "gke", "k", "--cloud-provider", "g"},
       {{"/config/api/cloudProviders", {200, R"([{"name":"gcp-main"},{"name":"aws"}])"}}},
       "gcp-main\n:4\n"},
      // A failing platform, or an answer that is no list: nothing.
      {{"catalogs", "apps", "export", "--catalog", ""}, {{kCatalogs, {500, "boom"}}}, ":4\n"},
      {{"environments", "get", ""}, {{kEnvironments, {200, "{\"name\":\"x\"}"}}}, ":4\n"},
      {{"catalogs", "apps", "export", "--catalog", "c1", ""},
       {{kCatalogs, {200, List({Catalog("C1", "c1")})}}, {kDefinitions, {404, "gone"}}},
       ":4\n"},
  };
  for (const PlatformCase& c : cases) {
    SCOPED_TRACE(testing::Joined(c.words));
    // A new platform per case, so its log holds the requests of this case alone.
    fake::Platform platform;
    std::vector<std::string> expected;
    // Sets up the answers and, from the same entries, the log that the run has to produce.
    for (const auto& [path, answer] : c.routes) {
      platform.Route("GET", path, answer);
      expected.push_back("GET " + path);
    }
    // The credentials come from the environment here, as a command's would.
    testing::RunResult run =
        complete(c.words, {{"KELVORA_URL", platform.URL()}, {"KELVORA_TOKEN", "T"}});
    EXPECT_EQ(run.out, c.out);
    // Equality means that no request may be missing, repeated, added or out of order. With two
    // catalogs and none named, for example, the run must stop after the first request instead of
    // picking one.
    EXPECT_EQ(platform.RequestLog("KELVORA-API T"), expected);
  }
}

// Here the environment sets no credentials, so whatever reaches the platform was typed on the
// line.
TEST(Complete, CredentialsFromOptionsOrTheirAbsence) {
  fake::Platform platform;
  platform.Route("GET", "/catalog/api/catalogs", {200, List({Catalog("C1", "c1")})});
  // Options typed before the cursor word are the command's own.
  EXPECT_EQ(
      complete({"catalogs", "apps", "get", "--url", platform.URL(), "--token", "T2", "-c", ""}).out,
      "c1\n:4\n");
  // Fatal, because the next line reads the first request and must not do so when there is none.
  ASSERT_EQ(platform.Requests().size(), 1u);
  // The token T2 was given only by --token, so the header proves that the option was read.
  EXPECT_EQ(platform.Requests()[0].Header("Authorization"), "KELVORA-API T2");

  // No credentials anywhere (no configuration file, no HOME), or only half of them: no
  // request and no text about it.
  expectCompletions({{{"catalogs", "apps", "get", "-c", ""}, ":4\n"}});
  // nullopt removes HOME altogether, which differs from the case above, where HOME is a fresh
  // directory.
  expectCompletions({{{"catalogs", "apps", "get", "-c", ""}, ":4\n"}}, {{"HOME", std::nullopt}});
  // An address without a token: the platform could be reached, but no client is made.
  expectCompletions({{{"catalogs", "apps", "get", "--url", platform.URL(), "-c", ""}, ":4\n"}});
  // Still the one request of the first completion, so the run with half the credentials sent none.
  EXPECT_EQ(platform.Requests().size(), 1u);
}

// A loopback port that accepts connections (the system queues them) and never answers;
// closed, it refuses them.
using SilentListener = testing::LoopbackListener;

// The lookup's limit is lowered so that a server that never answers costs a tenth of a
// second; at the full limit the same test would wait two.
TEST(Complete, NothingWhenThePlatformIsSlowOrAway) {
  // The limit is shared by the whole process and kelv runs inside it, so a value set here applies
  // to the runs below. It must be put back at the end, or later tests would look up under a limit
  // of 0 and get no names. The checks in between are non-fatal; an ASSERT that failed would leave
  // before the restore.
  const std::chrono::milliseconds saved = completionLookupLimit();
  completionLookupLimit() = std::chrono::milliseconds(100);
  SilentListener silent;
  const Env credentials = {{"KELVORA_URL", silent.URL()}, {"KELVORA_TOKEN", "T"}};
  // Every run starts its own lookup, so each of the three waits about 100 ms. The second would
  // need two requests, but it already ends at the first, whose answer never comes.
  expectCompletions({{{"catalogs", "apps", "export", "--catalog", ""}, ":4\n"},
                     {{"catalogs", "apps", "export", "--catalog", "c1", ""}, ":4\n"},
                     {{"environments", "get", ""}, ":4\n"}},
                    credentials);
  // From here on a connection is refused at once, so the next case covers a failed request and not
  // an expired limit.
  silent.Close();
  expectCompletions({{{"catalogs", "apps", "export", "--catalog", ""}, ":4\n"}}, credentials);
  // A setting that ends every request unsent.
  expectCompletions({{{"catalogs", "delete", ""}, ":4\n"}}, {{"KELVORA_URL", "http://127.0.0.1:1"},
                                                             {"KELVORA_TOKEN", "T"},
                                                             {"KELVORA_CONNECT_TIMEOUT", "soon"}});
  // No time left at all: not even a request.
  fake::Platform platform;
  // The route would answer with c1. An empty result below can then only come from the limit, not
  // from a platform with nothing to offer.
  platform.Route("GET", "/catalog/api/catalogs", {200, List({Catalog("C1", "c1")})});
  // The route is there to show that it is not used, so it is marked as one that may stay
  // unrequested.
  platform.AllowUnused("GET", "/catalog/api/catalogs");
  // With 0 the deadline is the moment the lookup starts. The time left is never positive, so no
  // client is handed out for even the first request.
  completionLookupLimit() = std::chrono::milliseconds(0);
  expectCompletions({{{"catalogs", "delete", ""}, ":4\n"}},
                    {{"KELVORA_URL", platform.URL()}, {"KELVORA_TOKEN", "T"}});
  EXPECT_EQ(platform.Requests().size(), 0u);
  completionLookupLimit() = saved;
}

// Checks how each script begins and that it calls back into kelv; the rest of its text is left
// open.
TEST(Completion, PrintsTheScriptOfEachShell) {
  struct ShellCase {
    const char* shell;
    const char* start;
  };
  for (const ShellCase& c :
       {ShellCase{"bash", "# bash completion for kelv\n"}, ShellCase{"zsh", "#compdef kelv\n"},
        ShellCase{"fish", "# fish completion for kelv\n"}}) {
    SCOPED_TRACE(c.shell);
    testing::RunResult run = testing::RunKelv({"completion", c.shell});
    EXPECT_EQ(run.status, 0);
    // rfind with position 0 can match only at the start, so this tests for a prefix without
    // searching the whole script.
    EXPECT_EQ(run.out.rfind(c.start, 0), 0u) << run.out.substr(0, 80);
    // The "--" belongs to the call: without it an option typed by the user, such as --help, would
    // be read as an option of __complete.
    EXPECT_NE(run.out.find("__complete --"), std::string::npos);
    EXPECT_EQ(run.err, "");
  }
}

// `args` is the full command line, and `error` the bare message from which both expected outputs
// are built.
TEST(Completion, AnUnknownOrMissingShellFails) {
  struct ShellCase {
    std::vector<std::string> args;
    std::string error;
  };
  // The number of arguments and their values are separate rules: "tcsh" is one argument and passes
  // the count, then fails as an invalid value.
  const ShellCase cases[] = {
      {{"completion"}, "accepts 1 arg(s), received 0"},
      {{"completion", "tcsh"}, "invalid argument \"tcsh\" for \"kelv completion\""},
      {{"completion", "bash", "zsh"}, "accepts 1 arg(s), received 2"},
  };
  for (const ShellCase& c : cases) {
    SCOPED_TRACE(testing::Joined(c.args));
    testing::RunResult run = testing::RunKelv(c.args);
    EXPECT_EQ(run.status, 1);
    // The message goes to both streams: alone on standard output, and on the error stream with
    // "Error: " before it and the usage after it.
    EXPECT_EQ(run.out, c.error + "\n");
    // Only the beginning is compared, so the help text after the usage line can change without
    // breaking this test.
    EXPECT_EQ(run.err.rfind("Error: " + c.error + "\nUsage:\n  kelv completion bash|zsh|fish", 0),
              0u)
        << run.err;
  }
}

// The hidden commands appear in no help and no suggestion.
TEST(Completion, HiddenFromHelpAndSuggestions) {
  // The last two are one letter short of the hidden names, the likeliest input to bring them up as
  // suggestions. They must stay incomplete: an error message that repeats the typed word would
  // otherwise contain the very text searched for below.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"help"}, {"completio"}, {"__complet"}}) {
    SCOPED_TRACE(testing::Joined(args));
    testing::RunResult run = testing::RunKelv(args);
    for (const std::string& text : {run.out, run.err}) {
      EXPECT_EQ(text.find("completion"), std::string::npos) << text;
      EXPECT_EQ(text.find("__complete"), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace kelv::cmd
