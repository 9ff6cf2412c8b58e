// The kubeconfig files that the built kelv writes, read back by the real kubectl, and files
// that kubectl wrote, changed by kelv without loss. Skipped where kubectl is not installed.
#include "pkg/kubeconfig/kubeconfig.h"
#include "tests/fake/platform.h"
#include "tests/harness/files.h"
#include "tests/harness/run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kelv {
namespace {

using nlohmann::json;
using testing::RunBinary;
using testing::RunResult;
using testing::TempDir;

// The one route the fake platform serves. Hits on it show which kelv commands asked the platform.
const char kPath[] = "/environments/api/kubeconfig";

// Searches the directories of PATH in order for an executable named kubectl. An unset PATH reads
// as an empty string, which yields no directories and so the answer false; empty entries, as in
// "/bin::/usr/bin", are passed over.
bool haveKubectl() {
  std::stringstream dirs(std::getenv("PATH") ? std::getenv("PATH") : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty() && access((dir + "/kubectl").c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Runs kelv or kubectl with HOME `home` (and nothing of the developer's environment).
RunResult kelv(const std::vector<std::string>& args, const std::string& home) {
  testing::RunOptions options;
  // HOME also decides which file kelv changes when no -f is given: UpdateKeepsWhatKubectlWrote
  // relies on that to reach .kube/config.
  options.home = home;
  return RunBinary(testing::KelvBinary(), args, options);
}
RunResult kubectl(std::vector<std::string> args, const std::string& file, const std::string& home) {
  // Naming the file on the command line takes precedence over KUBECONFIG and over kubectl's
  // default path, so both programs are sure to work on the same file.
  args.insert(args.begin(), {"--kubeconfig", file});
  testing::RunOptions options;
  options.home = home;
  return RunBinary("kubectl", args, options);
}

// `kubectl config view -o json --raw`: what kubectl makes of the file, data fields as base64.
json kubectlView(const std::string& file, const std::string& home) {
  // Without --raw, kubectl prints placeholders for certificate data and tokens, and there would be
  // nothing to compare.
  RunResult run = kubectl({"config", "view", "-o", "json", "--raw"}, file, home);
  EXPECT_EQ(run.status, 0) << run.err;
  // With exceptions off, output that is not JSON comes back as a discarded value, so the check
  // below can report the output itself.
  json view = json::parse(run.out, nullptr, false);
  EXPECT_FALSE(view.is_discarded()) << run.out;
  return view;
}

// A list of kubectl's view ({"name": ..., KEY: {...}} entries) as name -> record.
std::map<std::string, json> byName(const json& list, const char* key) {
  std::map<std::string, json> records;
  // kubectl prints an empty list as null, not as [], so anything that is not an array counts as no
  // entries.
  if (!list.is_array()) return records;
  // An entry without the key becomes an empty record instead of being dropped, so its name still
  // takes part in the comparison. If a name is repeated, the last entry wins.
  for (const json& entry : list)
    records[entry.value("name", "")] = entry.value(key, json::object());
  return records;
}

// The records with only the members the model knows.
std::map<std::string, json> modelMembers(std::map<std::string, json> records,
                                         const std::vector<std::string>& members) {
  for (auto& [name, record] : records) {
    json kept = json::object();
    for (const std::string& member : members) {
      // The check matters because [] on a missing member would yield null, and a kept null would
      // differ from an expected record that simply lacks the member.
      if (record.contains(member)) kept[member] = record[member];
    }
    record = kept;
  }
  return records;
}

// Standard base64 with padding, three bytes to four characters. "Hi" has only two bytes: they make
// the value 0x486900, whose six-bit groups are 18, 6, 36 and 0. The first three give "SGk", and
// the last, having no byte behind it, becomes "=", so the result is "SGk=".
std::string base64(const std::string& bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Where char is signed, a byte above 0x7F would widen to a negative number and set bits
    // outside its own eight; the cast to unsigned char prevents that.
    unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) value |= static_cast<unsigned char>(bytes[i + 2]);
    text += kAlphabet[(value >> 18) & 63];
    text += kAlphabet[(value >> 12) & 63];
    text += i + 1 < bytes.size() ? kAlphabet[(value >> 6) & 63] : '=';
    text += i + 2 < bytes.size() ? kAlphabet[value & 63] : '=';
  }
  return text;
}

// The model's members of a record, in kubectl's JSON form: members left out when empty.
void putText(json& record, const char* key, const std::string& value) {
  if (!value.empty()) record[key] = value;
}
// kelv's model holds these members as decoded bytes while kubectl shows base64, so they are
// encoded before they are compared.
void putBytes(json& record, const char* key, const std::string& value) {
  if (!value.empty()) record[key] = base64(value);
}

// Compares what kubectl reads from the file with what kelv reads from it: the same
// contexts, clusters and users, with the same values of the members kelv's model knows,
// and the same current context.
void expectKubectlReadsAsKelv(const std::string& file, const std::string& home) {
  kubeconfig::ReadResult kelvRead = kubeconfig::ReadFile(file);
  // A failed ASSERT returns from this helper only. The test that called it carries on, though it
  // is marked as failed.
  ASSERT_EQ(kelvRead.err, nullptr) << kelvRead.err->Text();
  const kubeconfig::Config& config = kelvRead.config;
  const json view = kubectlView(file, home);
  EXPECT_EQ(view.value("current-context", ""), config.CurrentContext);

  // Keyed by name, so the order in which either program lists the entries makes no difference.
  std::map<std::string, json> clusters, contexts, users;
  for (const auto& entry : config.Clusters) {
    json record = json::object();
    // Set only when true, because kubectl leaves a false flag out of its view.
    if (entry.Details.InsecureSkipTLSVerify) record["insecure-skip-tls-verify"] = true;
    putText(record, "server", entry.Details.Server);
    putBytes(record, "certificate-authority-data", entry.Details.CertificateAuthorityData);
    clusters.emplace(entry.Name, record);
  }
  for (const auto& entry : config.Contexts) {
    json record = json::object();
    putText(record, "cluster", entry.Details.Cluster);
    putText(record, "user", entry.Details.User);
    putText(record, "namespace", entry.Details.Namespace);
    contexts.emplace(entry.Name, record);
  }
  for (const auto& entry : config.Users) {
    json record = json::object();
    putBytes(record, "client-certificate-data", entry.Details.ClientCertificateData);
    putBytes(record, "client-key-data", entry.Details.ClientKeyData);
    putText(record, "password", entry.Details.Password);
    putText(record, "username", entry.Details.Username);
    putText(record, "token", entry.Details.Token);
    users.emplace(entry.Name, record);
  }
  // Only kubectl's side is trimmed: its records can hold members that the expected ones never
  // contain, such as an exec plug-in or the path of a certificate file.
  EXPECT_EQ(modelMembers(byName(view["clusters"], "cluster"),
                         {"insecure-skip-tls-verify", "server", "certificate-authority-data"}),
            clusters);
  EXPECT_EQ(modelMembers(byName(view["contexts"], "context"), {"cluster", "user", "namespace"}),
            contexts);
  EXPECT_EQ(
      modelMembers(byName(view["users"], "user"),
                   {"client-certificate-data", "client-key-data", "password", "username", "token"}),
      users);
}

// Two environments' worth of entries, with every member of the model used once.
const char kFetched[] =
    "apiVersion: v1\n"
    "kind: Config\n"
    "current-context: lab-dev\n"
    "clusters:\n"
    "- name: lab-dev\n"
    "  cluster:\n"
    "    server: https://10.0.0.1:6443\n"
    "    certificate-authority-data: LS0tLS1CRUdJTiBDRVJUSUZJQ0FURS0tLS0tCg==\n"
    "- name: lab-qa\n"
    "  cluster:\n"
    "    server: https://10.0.0.2:6443\n"
    "    insecure-skip-tls-verify: true\n"
    "contexts:\n"
    "- name: lab-dev\n"
    "  context: {cluster: lab-dev, user: lab-dev, namespace: team}\n"
    "- name: lab-qa\n"
    "  context: {cluster: lab-qa, user: lab-qa}\n"
    "users:\n"
    "- name: lab-dev\n"
    "  user: {token: 'eyJhbGciOiJSUzI1NiJ9.e30.c2ln'}\n"
    "- name: lab-qa\n"
    "  user:\n"
    "    client-certificate-data: Q0VSVElGSUNBVEU=\n"
    "    client-key-data: S0VZ\n"
    "    username: admin\n"
    "    password: 'p@ss: word'\n";

// The platform's reply carries the YAML as a string inside a JSON object; dump escapes its line
// breaks and quotes.
std::string answer(const std::string& yaml) { return json{{"yaml", yaml}}.dump(); }

// Each test gets its own platform and HOME, so hit counts start at zero and no file carries over
// from one test to another. A skip in SetUp keeps the test body from running.
class KubeConfigInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveKubectl()) GTEST_SKIP() << "kubectl is not installed";
    platform_.Route("GET", kPath, {200, answer(kFetched)});
  }
  // Adds the address and token that update needs to fetch its entries. The tests run set, rm and
  // get without them.
  std::vector<std::string> withPlatform(std::vector<std::string> args) const {
    args.insert(args.end(), {"--url", platform_.URL(), "--token", "T"});
    return args;
  }

  fake::Platform platform_;
  TempDir home_;
};

// Each step changes the same file; after each, kubectl reads what kelv reads.
TEST_F(KubeConfigInterop, KubectlReadsEveryFileKelvWrites) {
  const std::string file = home_.File("k.yaml");
  struct Step {
    const char* name;
    std::vector<std::string> args;
  };
  // The order matters. The first step needs the file not to exist yet, set makes lab-qa current so
  // that the rm after it removes the current context, and the last update starts from a file
  // without lab-qa.
  const Step steps[] = {
      {"remove on no file writes the empty document", {"kubeconfig", "rm", "x", "-f", file}},
      {"update into the empty document", withPlatform({"kubeconfig", "update", "-f", file})},
      {"set", {"kubeconfig", "set", "lab-qa", "-f", file}},
      {"remove of the current context", {"kubeconfig", "rm", "lab-qa", "-f", file}},
      {"update again, removing one",
       withPlatform({"kubeconfig", "update", "-f", file, "--remove", "lab-dev"})},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    RunResult run = kelv(step.args, home_.Path());
    // Stops at the first failing step, since the later ones build on the file it should have left.
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    expectKubectlReadsAsKelv(file, home_.Path());
  }
  // One hit for each of the two updates: rm and set work on the file alone.
  EXPECT_EQ(platform_.Hits("GET", kPath), 2u);
}

TEST_F(KubeConfigInterop, KubectlSeesTheContextKelvSets) {
  const std::string file = home_.File("k.yaml");
  ASSERT_EQ(kelv(withPlatform({"kubeconfig", "update", "-f", file}), home_.Path()).status, 0);
  // The update leaves lab-dev current, so lab-qa comes first to make each set a real change.
  for (const char* context : {"lab-qa", "lab-dev"}) {
    SCOPED_TRACE(context);
    RunResult run = kelv({"kubeconfig", "set", context, "-f", file}, home_.Path());
    ASSERT_EQ(run.status, 0) << run.out;
    RunResult current = kubectl({"config", "current-context"}, file, home_.Path());
    EXPECT_EQ(current.status, 0) << current.err;
    EXPECT_EQ(current.out, std::string(context) + "\n");
  }
  // And kelv sees what kubectl sets.
  ASSERT_EQ(kubectl({"config", "use-context", "lab-qa"}, file, home_.Path()).status, 0);
  RunResult run = kelv({"kubeconfig", "get", "-f", file}, home_.Path());
  // The star marks the current context. The leading line break ties the match to the start of a
  // row, and the space after the name keeps a longer name from matching.
  EXPECT_NE(run.out.find("\n*          lab-qa "), std::string::npos) << run.out;
}

// A file made by kubectl with an exec plug-in user, a certificate file path and client
// certificate paths: after kelv's update, every entry kubectl wrote is exactly as it was,
// and the platform's entries are there beside them.
TEST_F(KubeConfigInterop, UpdateKeepsWhatKubectlWrote) {
  const std::string file = home_.File(".kube/config");
  // c.crt and c.key are never created: without --embed-certs kubectl records only their paths.
  ASSERT_TRUE(testing::WriteFile(home_.File("ca.crt"), "not checked by config view\n"));
  const std::vector<std::vector<std::string>> commands = {
      {"config", "set-cluster", "corp", "--server=https://corp.example:6443",
       "--certificate-authority=" + home_.File("ca.crt")},
      {"config", "set-credentials", "sso", "--exec-command=/usr/local/bin/corp-login",
       "--exec-api-version=client.authentication.k8s.io/v1", "--exec-arg=--profile",
       "--exec-arg=prod", "--exec-env=REGION=eu"},
      {"config", "set-credentials", "certs", "--client-certificate=" + home_.File("c.crt"),
       "--client-key=" + home_.File("c.key")},
      {"config", "set-context", "corp", "--cluster=corp", "--user=sso", "--namespace=ops"},
      {"config", "set-context", "corp-certs", "--cluster=corp", "--user=certs"},
      {"config", "use-context", "corp"},
  };
  for (const std::vector<std::string>& command : commands) {
    RunResult run = kubectl(command, file, home_.Path());
    ASSERT_EQ(run.status, 0) << command[1] << ": " << run.err;
  }
  const json before = kubectlView(file, home_.Path());
  // Makes sure that sso and certs are really there, so that the comparison below has something to
  // lose.
  ASSERT_EQ(before["users"].size(), 2u);

  RunResult run = kelv(withPlatform({"kubeconfig", "update"}), home_.Path());
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, "Updated KubeConfig file " + file + "\n");

  const json after = kubectlView(file, home_.Path());
  for (const char* list : {"clusters", "contexts", "users"}) {
    SCOPED_TRACE(list);
    const char* key = std::string(list) == "clusters"   ? "cluster"
                      : std::string(list) == "contexts" ? "context"
                                                        : "user";
    // Starts with every entry found after the update. Those from before are compared and taken
    // out, so what remains is what kelv added: for users, certs, lab-dev, lab-qa and sso shrink to
    // lab-dev and lab-qa.
    std::map<std::string, json> kept = byName(after[list], key);
    for (const auto& [name, record] : byName(before[list], key)) {
      // Whole records are compared here, not just the model's members, so the exec plug-in and the
      // file paths count too. If an entry was lost, [] supplies a null, which fails the
      // comparison.
      EXPECT_EQ(kept[name], record) << name;
      kept.erase(name);
    }
    std::vector<std::string> added;
    // The map iterates in name order, so the names need no sorting before the check.
    for (const auto& [name, record] : kept) added.push_back(name);
    EXPECT_EQ(added, (std::vector<std::string>{"lab-dev", "lab-qa"}));
  }
  // The fetched file's current context replaces corp, which kubectl had set.
  EXPECT_EQ(after["current-context"], "lab-dev");
  EXPECT_EQ(after["preferences"], before["preferences"]);
  // Here the file mixes both kinds of entry. The sso user has only an exec plug-in, so it must
  // come out as an empty record on both sides.
  expectKubectlReadsAsKelv(file, home_.Path());
}

}  // namespace
}  // namespace kelv
