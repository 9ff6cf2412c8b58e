// The completion scripts of the built kelv, each sourced in its own shell: bash and zsh with
// the words the shell would hand over (zsh's completion functions replaced by recorders),
// fish through its own completion engine (complete -C).
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/fake/platform.h"
#include "tests/harness/files.h"
#include "tests/harness/run.h"

namespace kelv::testing {
namespace {

std::string kelvDir() {
  const std::string binary = KelvBinary();
  return binary.substr(0, binary.rfind('/'));
}

const std::string kCatalogs =
    "catalogs\tManage applicaton definitions from a catalog\n"
    "catalog\tManage applicaton definitions from a catalog\n"
    "cat\tManage applicaton definitions from a catalog\n";

// A HOME whose kubeconfig has two contexts, one with colons in its name, and a file to
// complete; a fake platform with two catalogs; the built kelv first on PATH.
class ShellCompletion : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(home.File(".kube").c_str(), 0700), 0);
    std::ofstream(home.File(".kube/config"))
        << "apiVersion: v1\nkind: Config\ncontexts:\n"
           "- name: dev\n  context: {cluster: c1, user: u1}\n"
           "- name: arn:aws:eks:prod\n  context: {cluster: c2, user: u2}\n";
    std::ofstream(home.File("data.json")) << "{}";
    platform.Route(
        "GET", "/catalog/api/catalogs",
        {200, R"([{"id":"C1","modelIndex":"Catalog","service":"catalog","name":"c1"},)"
              R"({"id":"C2","modelIndex":"Catalog","service":"catalog","name":"prod"}])"});
    platform.AllowUnused("GET", "/catalog/api/catalogs");
  }

  // Runs `shell args...` with the built kelv on PATH and the platform's credentials.
  RunResult Shell(const std::string& shell, std::vector<std::string> args) {
    RunOptions options;
    options.home = home.Path();
    options.env = {{"PATH", kelvDir() + ":" + std::getenv("PATH")},
                   {"KELVORA_URL", platform.URL()},
                   {"KELVORA_TOKEN", "T"}};
    return RunBinary(shell, std::move(args), options);
  }

  TempDir home;
  fake::Platform platform;
};

TEST_F(ShellCompletion, Bash) {
  // The words as bash hands them over: it splits at '=' and ':' as well as at blanks.
  const std::string program = R"(
source <(kelv completion bash) || exit 9
complete -p kelv
compopt() { echo "compopt $*"; }
COMP_LINE=$1 COMP_POINT=${#1} COMP_CWORD=$2
shift 2
COMP_WORDS=("$@")
_kelv
printf '%s\n' "${COMPREPLY[@]}"
)";
  struct Case {
    std::string line;
    std::vector<std::string> words;
    std::string shown;  // after the registration line
  };
  const Case cases[] = {
      // A command's name, so that a prefix completes to it; an alias where no name fits.
      {"kelv cat", {"kelv", "cat"}, "catalogs\n"},
      {"kelv vc", {"kelv", "vc"}, "vc\n"},
      {"kelv environments appl",
       {"kelv", "environments", "appl"},
       "applications\napplication\n"},
      {"kelv completion ", {"kelv", "completion", ""}, "bash\nzsh\nfish\n"},
      {"kelv catalogs get -o ", {"kelv", "catalogs", "get", "-o", ""}, "json\nyaml\n"},
      {"kelv clusters get --output=y",
       {"kelv", "clusters", "get", "--output", "=", "y"},
       "yaml\n"},
      {"kelv kubeconfig set ", {"kelv", "kubeconfig", "set", ""}, "dev\narn:aws:eks:prod\n"},
      // Bash replaces only the piece after the last break: the candidates start there.
      {"kelv kubeconfig set arn:aws:e",
       {"kelv", "kubeconfig", "set", "arn", ":", "aws", ":", "e"},
       "eks:prod\n"},
      {"kelv kc rm arn:", {"kelv", "kc", "rm", "arn", ":"}, "aws:eks:prod\n"},
      {"kelv kc update --remove=",
       {"kelv", "kc", "update", "--remove", "="},
       "dev\narn:aws:eks:prod\n"},
      {"kelv catalogs apps export --catalog ",
       {"kelv", "catalogs", "apps", "export", "--catalog", ""},
       "c1\nprod\n"},
      {"kelv catalogs apps export --catalog=p",
       {"kelv", "catalogs", "apps", "export", "--catalog", "=", "p"},
       "prod\n"},
      // File names are left to bash's own completion.
      {"kelv raw --file ", {"kelv", "raw", "--file", ""}, "compopt -o default\n\n"},
      {"kelv kubeconfig set dev ", {"kelv", "kubeconfig", "set", "dev", ""}, "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> args = {"-c", program, "bash", c.line,
                                     std::to_string(c.words.size() - 1)};
    args.insert(args.end(), c.words.begin(), c.words.end());
    RunResult run = Shell("bash", args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "complete -F _kelv kelv\n" + c.shown);
    EXPECT_EQ(run.err, "");
  }
}

TEST_F(ShellCompletion, Zsh) {
  // zsh's completion functions stand replaced by recorders of what the script gives them.
  const std::string program = R"(
_describe() { print -rl -- "${(@P)2}" }
_files() { print -r -- "_files $PREFIX" }
compset() { [[ $1 == -P ]] && PREFIX=${PREFIX#*=} }
compdef() { print -r -- "compdef $*" }
source <(kelv completion zsh) || exit 9
words=("$@") CURRENT=$# PREFIX=${@[-1]}
_kelv
)";
  struct Case {
    std::vector<std::string> words;
    std::string shown;  // after the registration line
  };
  const Case cases[] = {
      {{"kelv", "cat"}, "catalogs:Manage applicaton definitions from a catalog\n"},
      {{"kelv", "vi"}, "virtualcluster:Manage environments and workloads\n"},
      {{"kelv", "completion", ""}, "bash\nzsh\nfish\n"},
      {{"kelv", "environments", "get", "-o", ""}, "json\nyaml\n"},
      {{"kelv", "kubeconfig", "set", ""}, "dev\narn\\:aws\\:eks\\:prod\n"},
      {{"kelv", "catalogs", "apps", "export", "--catalog=p"}, "--catalog=prod\n"},
      {{"kelv", "raw", "-f", "./d"}, "_files ./d\n"},
      {{"kelv", "raw", "--file=./d"}, "_files ./d\n"},
      {{"kelv", "kubeconfig", "set", "dev", ""}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back());
    std::vector<std::string> args = {"-f", "-c", program, "zsh"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    RunResult run = Shell("zsh", args);
    EXPECT_EQ(run.out, "compdef _kelv kelv\n" + c.shown);
    EXPECT_EQ(run.err, "");
  }
}

TEST_F(ShellCompletion, Fish) {
  const std::string program = "kelv completion fish | source; or exit 9; complete -C $argv[1]";
  const std::string data = home.File("data.json");
  struct Case {
    std::string line;
    std::string shown;  // fish sorts the candidates
  };
  const Case cases[] = {
      {"kelv cat", "catalogs\tManage applicaton definitions from a catalog\n"},
      {"kelv vc", "vc\tManage environments and workloads\n"},
      {"kelv completion ", "bash\nfish\nzsh\n"},
      {"kelv providers get -o ", "json\nyaml\n"},
      {"kelv kubeconfig set ", "arn:aws:eks:prod\ndev\n"},
      {"kelv catalogs apps export --catalog ", "c1\nprod\n"},
      {"kelv raw --file " + home.File("da"), data + "\n"},
      {"kelv raw --file=" + home.File("da"), "--file=" + data + "\n"},
      {"kelv kubeconfig set dev ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    RunResult run = Shell("fish", {"--no-config", "-c", program, c.line});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.shown);
    EXPECT_EQ(run.err, "");
  }
}

}  // namespace
}  // namespace kelv::testing
