/*
 * Checks that kubeconfig text and the Config model turn into each other without loss, and that the
 * file functions built on that behave predictably on a real file system. Tables of input text go
 * through Parse or ParseFetched, and the resulting Config is compared field by field or as the
 * text Encode gives for it. The later tests put files, links and special files into a temporary
 * directory and run ReadFile and WriteFile on them. A result carries an error pointer, null on
 * success, beside its Config, so the tests check the pointer before they look at the document.
 */
#include "pkg/kubeconfig/kubeconfig.h"

#include "pkg/files/files_testutil.h"
#include "tests/harness/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace kelv::kubeconfig {
namespace {

// What Encode gives for a Config with nothing set: empty texts are written as "" and lists that
// were absent as null. The six keys of the model stand there even when they hold nothing, in
// sorted order. The file tests use it too, as the written form of a file that could not be read.
constexpr const char* kEmptyDocument =
    "apiVersion: \"\"\n"
    "clusters: null\n"
    "contexts: null\n"
    "current-context: \"\"\n"
    "kind: \"\"\n"
    "users: null\n";

// Every field of the model, the keys in no particular order.
constexpr const char* kFullDocument = R"(users:
- user:
    token: t0k
    username: ann
    password: pw
    client-key-data: a2V5
    client-certificate-data: Y2VydA==
  name: u1
kind: Config
current-context: dev
contexts:
- name: dev
  context: {user: u1, cluster: c1, namespace: team}
clusters:
- name: c1
  cluster:
    server: https://10.0.0.1:6443
    insecure-skip-tls-verify: true
    certificate-authority-data: Y2E=
apiVersion: v1
)";

// Members that only other clients know, at every level.
constexpr const char* kForeignMembers = R"(apiVersion: v1
kind: Config
preferences:
  colors: true
x-custom: [1, two]
clusters:
- name: c
  comment: kept
  cluster:
    server: https://x
    certificate-authority: /path/ca.crt
    proxy-url: http://proxy:3128
    tls-server-name: api.internal
    extensions:
    - name: ext
      extension: {a: 1}
contexts:
- name: x
  context:
    cluster: c
    user: u
    extensions: []
users:
- name: u
  user:
    exec:
      apiVersion: client.authentication.k8s.io/v1
      command: /bin/tok
      args: null
      env: null
      provideClusterInfo: false
- name: ap
  user:
    auth-provider: {name: oidc, config: {idp-issuer-url: "https://id"}}
    client-certificate: /path/cert
    client-key: /path/key
current-context: x
)";

// Each case goes from text to Config to text and back to Config. The first step down fixes the
// exact output, and the second reading shows that the output loses nothing the model holds. An
// error in any case ends the whole test, since ASSERT returns from the function.
TEST(KubeconfigRead, WritesBackInTheSortedForm) {
  struct Case {
    const char* name;
    std::string text;
    std::string written;
  };
  // Known fields that are empty or false are dropped inside a cluster or user record, while
  // foreign members stay even as null, [] or false. Texts that came from numbers keep their
  // spelling and not their value: 017 becomes "017" and 1.50 keeps its zero, and
  // 12345678901234567890, too large for a signed 64-bit integer, keeps all its digits. The quotes
  // in the output stop YAML from taking them for numbers again. Where context and Context both
  // stand in one entry, the exact key wins and the other is not written back.
  const Case cases[] = {
      {"empty text", "", kEmptyDocument},
      {"a document that is only null", "--- ~\n", kEmptyDocument},
      {"only a comment", "# nothing\n", kEmptyDocument},
      {"null lists", "clusters: ~\ncontexts: null\nusers:\n", kEmptyDocument},
      {"empty lists stay lists", "clusters: []\ncontexts: []\nusers: []\n",
       "apiVersion: \"\"\nclusters: []\ncontexts: []\n"
       "current-context: \"\"\nkind: \"\"\nusers: []\n"},
      {"every field, keys sorted whatever their order", kFullDocument,
       "apiVersion: v1\n"
       "clusters:\n"
       "- cluster:\n"
       "    certificate-authority-data: Y2E=\n"
       "    insecure-skip-tls-verify: true\n"
       "    server: https://10.0.0.1:6443\n"
       "  name: c1\n"
       "contexts:\n"
       "- context:\n"
       "    cluster: c1\n"
       "    namespace: team\n"
       "    user: u1\n"
       "  name: dev\n"
       "current-context: dev\n"
       "kind: Config\n"
       "users:\n"
       "- name: u1\n"
       "  user:\n"
       "    client-certificate-data: Y2VydA==\n"
       "    client-key-data: a2V5\n"
       "    password: pw\n"
       "    token: t0k\n"
       "    username: ann\n"},
      {"empty fields left out, but never a name, a context's cluster and user, or the records",
       "clusters: [{name: c, cluster: {server: '', insecure-skip-tls-verify: false,"
       " certificate-authority-data: ''}}]\n"
       "contexts: [{context: {namespace: ''}}]\n"
       "users: [{name: u}]\n",
       "apiVersion: \"\"\n"
       "clusters:\n"
       "- cluster: {}\n"
       "  name: c\n"
       "contexts:\n"
       "- context:\n"
       "    cluster: \"\"\n"
       "    user: \"\"\n"
       "  name: \"\"\n"
       "current-context: \"\"\n"
       "kind: \"\"\n"
       "users:\n"
       "- name: u\n"
       "  user: {}\n"},
      {"null entries and records are empty ones",
       "clusters: [~]\ncontexts:\n-\nusers: [{name: u, user: ~}]\n",
       "apiVersion: \"\"\n"
       "clusters:\n"
       "- cluster: {}\n"
       "  name: \"\"\n"
       "contexts:\n"
       "- context:\n"
       "    cluster: \"\"\n"
       "    user: \"\"\n"
       "  name: \"\"\n"
       "current-context: \"\"\n"
       "kind: \"\"\n"
       "users:\n"
       "- name: u\n"
       "  user: {}\n"},
      {"numbers and booleans given for texts are taken as written",
       "contexts:\n- name: 017\n  context: {cluster: 1e3, user: true, namespace: 0x1F}\n"
       "users:\n- name: 12345678901234567890\n  user: {token: 1.50, username: null, password: ~}\n"
       "current-context: 017\nkind: 1\n",
       "apiVersion: \"\"\n"
       "clusters: null\n"
       "contexts:\n"
       "- context:\n"
       "    cluster: \"1e3\"\n"
       "    namespace: \"0x1F\"\n"
       "    user: \"true\"\n"
       "  name: \"017\"\n"
       "current-context: \"017\"\n"
       "kind: \"1\"\n"
       "users:\n"
       "- name: \"12345678901234567890\"\n"
       "  user:\n"
       "    token: \"1.50\"\n"},
      {"keys matched exactly, else without regard to case",
       "Kind: Config\nAPIVERSION: v1\nCurrent-Context: a\nClusters:\n- NAME: c\n"
       "  Cluster: {SERVER: https://s, Insecure-Skip-TLS-Verify: true}\n"
       "contexts:\n- name: a\n  context: {cluster: c, user: u, Namespace: ns}\n"
       "  Context: {cluster: other}\n",
       "apiVersion: v1\n"
       "clusters:\n"
       "- cluster:\n"
       "    insecure-skip-tls-verify: true\n"
       "    server: https://s\n"
       "  name: c\n"
       "contexts:\n"
       "- context:\n"
       "    cluster: c\n"
       "    namespace: ns\n"
       "    user: u\n"
       "  name: a\n"
       "current-context: a\n"
       "kind: Config\n"
       "users: null\n"},
      {"members the model does not know stay where they were", kForeignMembers,
       "apiVersion: v1\n"
       "clusters:\n"
       "- cluster:\n"
       "    certificate-authority: /path/ca.crt\n"
       "    extensions:\n"
       "    - extension:\n"
       "        a: 1\n"
       "      name: ext\n"
       "    proxy-url: http://proxy:3128\n"
       "    server: https://x\n"
       "    tls-server-name: api.internal\n"
       "  comment: kept\n"
       "  name: c\n"
       "contexts:\n"
       "- context:\n"
       "    cluster: c\n"
       "    extensions: []\n"
       "    user: u\n"
       "  name: x\n"
       "current-context: x\n"
       "kind: Config\n"
       "preferences:\n"
       "  colors: true\n"
       "users:\n"
       "- name: u\n"
       "  user:\n"
       "    exec:\n"
       "      apiVersion: client.authentication.k8s.io/v1\n"
       "      args: null\n"
       "      command: /bin/tok\n"
       "      env: null\n"
       "      provideClusterInfo: false\n"
       "- name: ap\n"
       "  user:\n"
       "    auth-provider:\n"
       "      config:\n"
       "        idp-issuer-url: https://id\n"
       "      name: oidc\n"
       "    client-certificate: /path/cert\n"
       "    client-key: /path/key\n"
       "x-custom:\n"
       "- 1\n"
       "- two\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadResult read = Parse(c.text);
    // The streamed text is evaluated only when the assertion fails, so err is not dereferenced
    // while it is null.
    ASSERT_EQ(read.err, nullptr) << read.err->Text();
    const std::string written = Encode(read.config);
    EXPECT_EQ(written, c.written);
    // What was written reads back as the same document.
    const ReadResult again = Parse(written);
    ASSERT_EQ(again.err, nullptr) << again.err->Text();
    EXPECT_EQ(again.config, read.config);
  }
}

// Encoded text alone would not show whether the byte fields hold base64 or the decoded bytes. This
// looks into the Config itself: Y2E= in the document must be held as the two bytes "ca", and the
// padding must be gone.
TEST(KubeconfigRead, HoldsBytesDecodedAndListsAsAbsentOrPresent) {
  const ReadResult read = Parse(kFullDocument);
  ASSERT_EQ(read.err, nullptr);
  const Config& config = read.config;
  EXPECT_EQ(config.Kind, "Config");
  EXPECT_EQ(config.APIVersion, "v1");
  EXPECT_EQ(config.CurrentContext, "dev");
  ASSERT_EQ(config.Clusters.size(), 1u);
  EXPECT_EQ(config.Clusters[0].Details.CertificateAuthorityData, "ca");
  EXPECT_TRUE(config.Clusters[0].Details.InsecureSkipTLSVerify);
  ASSERT_EQ(config.Users.size(), 1u);
  EXPECT_EQ(config.Users[0].Details.ClientCertificateData, "cert");
  EXPECT_EQ(config.Users[0].Details.ClientKeyData, "key");
  EXPECT_EQ(config.Contexts[0].Details.Namespace, "team");
  // The full document has only keys that the model knows, so nothing may end up among the extra
  // members.
  EXPECT_TRUE(config.Extra.empty());

  // An empty list and a missing one both have size zero, so the absent flag is what tells them
  // apart. Here clusters is given as [] and is present, while contexts and users are not mentioned
  // and are absent. Encode needs the difference to choose between [] and null.
  const Config absent = Parse("clusters: []\n").config;
  EXPECT_FALSE(absent.Clusters.absent);
  EXPECT_TRUE(absent.Contexts.absent);
  EXPECT_TRUE(absent.Users.absent);
  // Bytes that are not text survive the base64 form.
  Config binary;
  // The length of 3 is needed because the text starts with a NUL byte: without it, the string
  // would be built from a C string and come out empty. The bytes 0x00, 0xff and a line feed then
  // have to pass through base64 and back.
  binary.Users.push_back({.Name = "b", .Details = {.ClientKeyData = std::string("\0\xff\n", 3)}});
  EXPECT_EQ(Parse(Encode(binary)).config, binary);
}

// The forms of booleans and byte fields that Kubernetes clients read.
TEST(KubeconfigRead, ReadsTheBooleanWordsAndBase64OverSeveralLines) {
  // These words are booleans only when they stand unquoted, as they do here. The same word in
  // quotes is a text and is refused, which the table of errors below covers.
  for (const char* word :
       {"y", "Y", "yes", "Yes", "YES", "on", "On", "ON", "true", "True", "TRUE"}) {
    SCOPED_TRACE(word);
    const ReadResult read = Parse(
        std::string("clusters: [{name: c, cluster: {insecure-skip-tls-verify: ") + word + "}}]\n");
    ASSERT_EQ(read.err, nullptr) << read.err->Text();
    EXPECT_TRUE(read.config.Clusters[0].Details.InsecureSkipTLSVerify);
  }
  for (const char* word :
       {"n", "N", "no", "No", "NO", "off", "Off", "OFF", "false", "False", "FALSE"}) {
    SCOPED_TRACE(word);
    const ReadResult read = Parse(
        std::string("clusters: [{name: c, cluster: {insecure-skip-tls-verify: ") + word + "}}]\n");
    // This check carries the weight for the false words. False is also what a missing field gives,
    // so the expectation after it could not tell a word that was understood from one that was
    // passed over.
    ASSERT_EQ(read.err, nullptr) << read.err->Text();
    EXPECT_FALSE(read.config.Clusters[0].Details.InsecureSkipTLSVerify);
  }
  // Each value holds the same base64 broken by line ends in a different YAML form. YAML keeps
  // those line ends in the text it hands over, so it is the base64 decoding that has to skip CR
  // and LF.
  struct Case {
    const char* name;
    std::string value;  // of certificate-authority-data, as written
  };
  // "Y2VydGlmaWNhdGUgZGF0YQ==" is "certificate data".
  const Case cases[] = {
      {"a literal block", "|\n      Y2VydGlm\n      aWNhdGUg\n      ZGF0YQ==\n"},
      {"escaped line feeds", "\"Y2VydGlm\\naWNhdGUgZGF0YQ==\\n\""},
      {"escaped CR LF", "\"Y2VydGlmaWNh\\r\\ndGUgZGF0YQ==\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The key stands four columns in, so the lines of the literal block, indented by six, belong
    // to its value. With four or fewer they would end the block.
    const ReadResult read = Parse(
        "clusters:\n- name: c\n  cluster:\n    certificate-authority-data: " + c.value + "\n");
    ASSERT_EQ(read.err, nullptr) << read.err->Text();
    EXPECT_EQ(read.config.Clusters[0].Details.CertificateAuthorityData, "certificate data");
  }
  // Other white space is no part of base64, for Kubernetes clients either.
  const ReadResult spaced = Parse("users: [{name: u, user: {client-key-data: 'Y2Vy dGlm'}}]\n");
  // The offset counts from zero: in 'Y2Vy dGlm' the four characters before the space are bytes 0
  // to 3, so the space is byte 4.
  ASSERT_NE(spaced.err, nullptr);
  EXPECT_EQ(spaced.err->Text(),
            "kubeconfig: users[0].user.client-key-data: illegal base64 data at input byte 4");
}

// Errors of YAML syntax start with "yaml:" and give line and column, while errors of the model
// start with "kubeconfig:" and give the path of the field with list positions from zero. For
// base64, a character outside the alphabet is reported where it stands, so the dash in 'Y2V-dA=='
// is byte 3. The texts abc and YWI, one character short of a group of four, are reported at byte
// 0. Messages name the kind of value found and leave out the value, so that a token does not end
// up in a log.
TEST(KubeconfigRead, ReportsWhatDoesNotFitAndWhere) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"malformed YAML", "clusters: [\n",
       "yaml: line 2, column 1: did not find expected node content"},
      {"a list for the document", "- a\n", "kubeconfig: expected a mapping, found a list"},
      {"a text for the document", "hello\n", "kubeconfig: expected a mapping, found a text"},
      {"bad base64", "clusters: [{name: c, cluster: {certificate-authority-data: abc}}]\n",
       "kubeconfig: clusters[0].cluster.certificate-authority-data: "
       "illegal base64 data at input byte 0"},
      {"base64 without its padding", "users: [{name: u, user: {client-key-data: YWI}}]\n",
       "kubeconfig: users[0].user.client-key-data: illegal base64 data at input byte 0"},
      {"a character outside the alphabet",
       "users: [{user: {}}, {user: {client-certificate-data: 'Y2V-dA=='}}]\n",
       "kubeconfig: users[1].user.client-certificate-data: illegal base64 data at input byte 3"},
      {"a number for bytes", "users: [{name: u, user: {client-key-data: 1234}}]\n",
       "kubeconfig: users[0].user.client-key-data: expected base64 text, found a number"},
      {"a boolean given as text", "clusters: [{cluster: {insecure-skip-tls-verify: \"true\"}}]\n",
       "kubeconfig: clusters[0].cluster.insecure-skip-tls-verify: "
       "expected a boolean, found a text"},
      {"a quoted word of YAML 1.1, which is text there too",
       "clusters: [{cluster: {insecure-skip-tls-verify: 'yes'}}]\n",
       "kubeconfig: clusters[0].cluster.insecure-skip-tls-verify: "
       "expected a boolean, found a text"},
      {"a number for a boolean", "clusters: [{cluster: {insecure-skip-tls-verify: 1}}]\n",
       "kubeconfig: clusters[0].cluster.insecure-skip-tls-verify: "
       "expected a boolean, found a number"},
      {"a list for a text", "contexts: [{name: [a]}]\n",
       "kubeconfig: contexts[0].name: expected a text, found a list"},
      {"a mapping for a text", "current-context: {a: b}\n",
       "kubeconfig: current-context: expected a text, found a mapping"},
      {"a mapping for a list", "clusters: {a: 1}\n",
       "kubeconfig: clusters: expected a list, found a mapping"},
      {"a text for an entry", "users: [u]\n",
       "kubeconfig: users[0]: expected a mapping, found a text"},
      {"a list for a record", "contexts: [{name: x, context: [1]}]\n",
       "kubeconfig: contexts[0].context: expected a mapping, found a list"},
      {"the place as the file writes the keys", "Clusters: [{Cluster: {Server: [1]}}]\n",
       "kubeconfig: Clusters[0].Cluster.Server: expected a text, found a list"},
      {"no value reaches the text", "users: [{user: {token: [s3cret]}}]\n",
       "kubeconfig: users[0].user.token: expected a text, found a list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both readers must refuse the same input with the same message. The Config must also come
    // back empty rather than half filled: in the case with the bad certificate at users[1], the
    // valid users[0] before it may not show up in the result.
    for (const ReadResult& read : {Parse(c.text), ParseFetched(c.text)}) {
      ASSERT_NE(read.err, nullptr);
      EXPECT_EQ(read.err->Text(), c.error);
      EXPECT_EQ(read.config, Config());
    }
  }
}

// Foreign members are dropped at every level here, from the top-level preferences down to the exec
// command inside a user. Known records stay even when nothing is left in them, which is why both
// users come out with their name and "user: {}". The paths to certificate and key files go too, as
// the model holds only the -data forms.
TEST(KubeconfigRead, AFetchedDocumentKeepsOnlyTheModel) {
  const ReadResult fetched = ParseFetched(kForeignMembers);
  ASSERT_EQ(fetched.err, nullptr);
  EXPECT_EQ(Encode(fetched.config),
            "apiVersion: v1\n"
            "clusters:\n"
            "- cluster:\n"
            "    server: https://x\n"
            "  name: c\n"
            "contexts:\n"
            "- context:\n"
            "    cluster: c\n"
            "    user: u\n"
            "  name: x\n"
            "current-context: x\n"
            "kind: Config\n"
            "users:\n"
            "- name: u\n"
            "  user: {}\n"
            "- name: ap\n"
            "  user: {}\n");
  // The same text read as a local file keeps them.
  EXPECT_NE(Parse(kForeignMembers).config, fetched.config);
}

// ---- Files ------------------------------------------------------------------------------

using testing::FileMode;
using testing::ReadFileText;
using testing::TempDir;

// A small document for the write tests, which compare the file with its encoded form. Its context
// names a cluster and a user that no list contains, and WriteFile accepts that: references between
// entries are not checked on writing.
Config oneContext() {
  Config config;
  config.Contexts.push_back({.Name = "x", .Details = {.Cluster = "c", .User = "u"}});
  config.CurrentContext = "x";
  return config;
}

// A path that cannot be opened or read as a file gives an empty Config and a null error, so a
// caller cannot tell a missing file from an empty one by the result. The last case fails because
// config is a regular file and cannot be walked through as a directory.
TEST(KubeconfigFile, ReadsWhatCannotBeReadAsAnEmptyDocument) {
  TempDir dir;
  ASSERT_TRUE(testing::WriteFile(dir.File("config"), kFullDocument));
  ASSERT_EQ(::mkdir(dir.File("folder").c_str(), 0700), 0);
  struct Case {
    const char* name;
    std::string path;
  };
  const Case cases[] = {
      {"a missing file", dir.File("missing")},
      {"a missing directory", dir.File("none/config")},
      {"a directory", dir.File("folder")},
      {"a file standing for a directory", dir.File("config/config")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadResult read = ReadFile(c.path);
    EXPECT_EQ(read.err, nullptr);
    EXPECT_EQ(read.config, Config());
    EXPECT_EQ(Encode(read.config), kEmptyDocument);
  }
  const ReadResult full = ReadFile(dir.File("config"));
  ASSERT_EQ(full.err, nullptr);
  EXPECT_EQ(full.config, Parse(kFullDocument).config);

  // Once the text has been read, leniency ends: malformed content is an error, with the same
  // message that Parse gives for this text, and not an empty document.
  ASSERT_TRUE(testing::WriteFile(dir.File("bad"), "clusters: [\n"));
  const ReadResult bad = ReadFile(dir.File("bad"));
  ASSERT_NE(bad.err, nullptr);
  EXPECT_EQ(bad.err->Text(), "yaml: line 2, column 1: did not find expected node content");
}

// These paths do exist, so treating them as an empty document would hide that something odd stands
// there. Each refused path comes with the error text expected for it, and the Config beside the
// error must be empty.
TEST(KubeconfigFile, AFifoADeviceOrAHugeFileIsAnErrorAndNoEmptyDocument) {
  TempDir dir;
  const files::test::SpecialFiles special = files::test::MakeSpecialFiles(dir.Path());
  ASSERT_TRUE(special.made);
  for (const files::test::RefusedRead& c : files::test::RefusedReads(special)) {
    SCOPED_TRACE(c.path);
    // A writer at the FIFO ends a read that waits on it with its text, rather than never.
    files::test::FifoWriter writer(special.fifo, kFullDocument);
    const ReadResult read = ReadFile(c.path);
    ASSERT_NE(read.err, nullptr);
    EXPECT_EQ(read.err->Text(), c.error);
    EXPECT_EQ(read.config, Config());
  }
}

// The file itself is small, about 1 MiB plus some 12 KB of aliases, so it is the expanded size
// that has to be limited. The run of 'Q' is valid base64, its length being a multiple of four, so
// the certificate field gives no other reason to fail. The aliases stand under a key the model
// does not know, which shows that the limit covers the whole document.
TEST(KubeconfigFile, RefusesAliasesThatCopyOneLongTextOverAndOver) {
  // A MiB of certificate named by 3000 aliases would be 3 GB in memory.
  std::string text = "clusters:\n- name: a\n  cluster:\n    certificate-authority-data: &c " +
                     std::string(1 << 20, 'Q') + "\nextra: [*c";
  for (int i = 1; i < 3000; ++i) text += ", *c";
  TempDir dir;
  ASSERT_TRUE(testing::WriteFile(dir.File("config"), text + "]\n"));
  const ReadResult read = ReadFile(dir.File("config"));
  ASSERT_NE(read.err, nullptr);
  EXPECT_EQ(read.err->Text(),
            "yaml: line 5, column 69: aliases expand the document beyond 16777216 bytes");
  EXPECT_EQ(read.config, Config());
}

// WriteFile puts a new file in place of the old one, which at such a path would remove the FIFO or
// device. It has to refuse instead, also when a link leads there, and must leave no extra file in
// the directory.
TEST(KubeconfigFile, LeavesAFifoOrADeviceAtThePathAsItIs) {
  TempDir dir;
  const files::test::SpecialFiles special = files::test::MakeSpecialFiles(dir.Path());
  ASSERT_TRUE(special.made);
  const std::string link = dir.File("config");
  ASSERT_EQ(::symlink(special.device.c_str(), link.c_str()), 0);
  // Counted after the special files and the link are made, so that any later difference comes from
  // WriteFile.
  const auto entries = std::distance(std::filesystem::directory_iterator(dir.Path()), {});
  for (const files::test::RefusedReplace& c : files::test::RefusedReplaces(special, link)) {
    SCOPED_TRACE(c.path);
    const Err err = WriteFile(c.path, oneContext());
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->Text(), c.error);
    struct stat info;
    // lstat does not follow links, so this sees what stands at the target itself. A regular file
    // put in its place would show up as a different type.
    ASSERT_EQ(::lstat(c.target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & S_IFMT, c.type);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), entries);
  }
  EXPECT_TRUE(std::filesystem::is_symlink(link));
}

TEST(KubeconfigFile, ReadsAnUnreadableFileAsAnEmptyDocument) {
  // Root can open a file whatever its mode, so the read would succeed and give the full document
  // instead of the empty one.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  TempDir dir;
  ASSERT_TRUE(testing::WriteFile(dir.File("config"), kFullDocument));
  ASSERT_EQ(::chmod(dir.File("config").c_str(), 0), 0);
  const ReadResult read = ReadFile(dir.File("config"));
  EXPECT_EQ(read.err, nullptr);
  EXPECT_EQ(read.config, Config());
}

// A new file gets 0600 under each of the masks, since it can hold tokens and keys. An existing
// file keeps its mode even where the mask is stricter: 0640 under mask 077 would come out as 0600
// if the mode were only passed to open, so it has to be set on the replacement explicitly.
TEST(KubeconfigFile, WritesNewFilesPrivateAndKeepsTheModeOfOldOnes) {
  struct Case {
    const char* name;
    int existingMode;  // -1: no file yet
    mode_t umask;
    int mode;
  };
  const Case cases[] = {
      {"a new file", -1, 022, 0600},
      {"a new file under an open mask", -1, 0, 0600},
      {"a new file under a closed mask", -1, 077, 0600},
      {"an existing shared file", 0644, 022, 0644},
      {"an existing group file", 0640, 077, 0640},
      {"an existing private file", 0600, 0, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory for each case keeps the files of earlier cases out of the count at the
    // end.
    TempDir dir;
    const std::string path = dir.File("config");
    if (c.existingMode >= 0) {
      ASSERT_TRUE(testing::WriteFile(path, "old: content\n"));
      // chmod is not subject to the umask, so the old file has exactly the mode of the table,
      // whatever mask the test was started with.
      ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(c.existingMode)), 0);
    }
    // Set only after the old file is prepared, so that the mask bears on WriteFile alone.
    testing::ScopedUmask mask(c.umask);
    ASSERT_EQ(WriteFile(path, oneContext()), nullptr);
    EXPECT_EQ(FileMode(path), c.mode);
    EXPECT_EQ(ReadFileText(path), Encode(oneContext()));
    // Only the file is left: no temporary file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
  }
}

// Renaming the new file onto the link's own path would turn the link into a regular file and leave
// the old content in the target. The write therefore has to find the target first and replace
// that, keeping its mode of 0640.
TEST(KubeconfigFile, ReplacesTheFileThatALinkLeadsTo) {
  TempDir dir;
  const std::string target = dir.File("real");
  const std::string link = dir.File("config");
  ASSERT_TRUE(testing::WriteFile(target, "old: content\n"));
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  // The link holds a bare name, which counts from the directory of the link and not from the
  // working directory. Resolving it any other way would write to the wrong place.
  ASSERT_EQ(::symlink("real", link.c_str()), 0);
  ASSERT_EQ(WriteFile(link, oneContext()), nullptr);
  struct stat info;
  ASSERT_EQ(::lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(ReadFileText(target), Encode(oneContext()));
  EXPECT_EQ(FileMode(target), 0640);
}

// Reading treats a missing directory as an empty document, but writing must fail, and it does not
// create the directory on the way.
TEST(KubeconfigFile, FailsInAMissingDirectoryAndCreatesNothing) {
  TempDir dir;
  const std::string path = dir.File("missing/config");
  const Err err = WriteFile(path, oneContext());
  ASSERT_NE(err, nullptr);
  // The message gives the path the caller asked for, not the name of a temporary file.
  EXPECT_EQ(err->Text(), "open " + path + ": No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 0);
}

// The failure comes only at the rename, the last step, when the temporary file already exists. The
// error path therefore has to remove it, and the one entry counted at the end is the directory
// itself.
TEST(KubeconfigFile, FailsWhenADirectoryStandsAtThePath) {
  TempDir dir;
  const std::string path = dir.File("config");
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  const Err err = WriteFile(path, oneContext());
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->Text(), "rename " + path + ": Is a directory");
  EXPECT_TRUE(std::filesystem::is_directory(path));
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

}  // namespace
}  // namespace kelv::kubeconfig
