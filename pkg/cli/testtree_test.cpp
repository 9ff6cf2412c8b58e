// The throwaway command tree shared by the framework's tests.
#include "pkg/cli/testtree_test.h"
#include "tests/harness/words.h"

namespace kelv::cli::clitest {
namespace {

// The handler holds a reference to the tree, so the tree must outlive the command. It reads
// handlerResult when it is called, not when it is made, so a test may set the result after
// NewTree.
RunFunc recorder(Tree& tree) {
  return [&tree](Command& cmd, const Args& args) -> Err {
    tree.calls.push_back(cmd.CommandPath() + " [" + testing::Joined(args) + "]");
    return tree.handlerResult;
  };
}

// The flags are bound to the addresses of the tree's own members, so parsing writes straight into
// them and the Tree must not move afterwards.
void addRootFlags(Tree& t, Command& root) {
  FlagSet& flags = root.PersistentFlags();
  flags.String(&t.url, "url", "", "http://127.0.0.1:1", "the address of the service");
  flags.String(&t.token, "token", "", "", "the API token");
  flags.Bool(&t.insecure, "insecure", "", false, "allow any certificate");
  // The callback takes no value; it copies whatever t.verbosity holds at the moment onSet runs.
  flags.Int(&t.verbosity, "v", "v", 0, "log level for V logs", "Level").onSet = [&t] {
    t.verbositySeen.push_back(t.verbosity);
  };
  flags.Bool(&t.logToStderr, "logtostderr", "", false, "log to standard error");
  root.MarkFlagHidden("logtostderr");
}

void addThings(Tree& t, Command& root) {
  Command& things = root.AddCommand("things", "Manage things");
  things.aliases = {"thing", "th"};

  Command& get = things.AddCommand("get", "List things");
  get.Flags().String(&t.name, "name", "n", "", "the name");
  get.Flags().Bool(&t.all, "all", "a", false, "all of them");
  get.Flags().Int(&t.count, "count", "c", 5, "how many");
  get.Flags().Bool(&t.force, "force", "f", false, "force");
  // With a null target there is no variable for this flag to fill, so State cannot show whether it
  // was given.
  get.Flags().Bool(nullptr, "secret", "", false, "not shown").hidden = true;
  get.run = recorder(t);

  Command& create = things.AddCommand("create <name>", "Create a thing");
  create.longHelp = "Create a thing from a file.\n\nThe file is YAML.\n  \n";
  create.example = "  app things create t1 -f t1.yaml";
  create.args = ExactArgs(1);
  create.Flags().String(&t.file, "file", "f", "", "the file to read");
  create.Flags().String(&t.kind, "kind", "", "small", "the kind");
  create.MarkFlagRequired("file");
  // Unlike "file", this required flag has a non-empty default, so the tree covers both cases.
  create.MarkFlagRequired("kind");
  create.run = recorder(t);

  Command& paint = things.AddCommand("paint <color>", "Paint a thing");
  paint.args = ExactValidArgs(1);
  paint.validArgs = {"red", "green\tthe green one"};
  // The token comes from the root's persistent --token, so this check also depends on a flag
  // declared two levels up.
  paint.preRun = [&t](Command&, const Args&) -> Err {
    return t.token.empty() ? NewError("no token given") : nullptr;
  };
  paint.run = recorder(t);

  Command& secret = things.AddCommand("secret", "A hidden command");
  secret.hidden = true;
  secret.run = recorder(t);
}

}  // namespace

std::unique_ptr<Tree> NewTree() {
  auto tree = std::make_unique<Tree>();
  tree->root = std::make_unique<Command>("app", "app is a tool for tests");
  Command& root = *tree->root;
  addRootFlags(*tree, root);
  addThings(*tree, root);
  Command& version = root.AddCommand("version", "Show the version");
  // Captures the raw pointer because the local unique_ptr is moved out on return, while the Tree
  // it points to stays where it is on the heap.
  version.run = [t = tree.get()](Command& cmd, const Args& args) -> Err {
    cmd.io().out << "version 1\n";
    return recorder(*t)(cmd, args);
  };
  root.AddCommand("topic", "About topics");
  return tree;
}

// Each line gets fresh streams and an empty input, but nothing in the tree is reset: calls and
// verbositySeen go on growing when one tree runs several lines.
Outcome RunLine(Tree& tree, const Args& args) {
  std::istringstream in;
  std::ostringstream out, err;
  IO io{in, out, err};
  Outcome outcome;
  outcome.result = tree.root->Execute(args, io);
  outcome.out = out.str();
  outcome.errOut = err.str();
  return outcome;
}

// Booleans print as 0 or 1, and each call is wrapped as " {app things get [a b]}". The members
// file, kind, logToStderr and verbositySeen are left out, so a test that cares about them must
// compare them itself.
std::string State(const Tree& t) {
  std::string calls;
  for (const std::string& call : t.calls) calls += " {" + call + "}";
  return "url=" + t.url + " token=" + t.token + " insecure=" + std::to_string(t.insecure) +
         " v=" + std::to_string(t.verbosity) + " name=" + t.name + " all=" + std::to_string(t.all) +
         " force=" + std::to_string(t.force) + " count=" + std::to_string(t.count) +
         " calls:" + calls;
}

}  // namespace kelv::cli::clitest
