/*
 * Drives the configuration code from outside: it checks which path GetPath chooses, what WriteFile
 * leaves on disk, what ReadFile gives back, and the exact error texts. The file tests share a
 * fixture that clears the sealing-key variable and supplies a temporary directory. Where a test
 * needs a token that WriteFile would not produce, it calls encrypt and the base64 helpers itself
 * and writes the YAML by hand. Several failure tests record file contents or directory entries
 * first and compare them afterwards, because a refused write must leave neither damage nor
 * temporary files.
 */
#include "pkg/cfg/cfg.h"

#include "pkg/text/base64.h"
#include "pkg/cfg/seal.h"
#include "pkg/files/files_testutil.h"
#include "pkg/yaml/yaml.h"
#include "tests/harness/env.h"
#include "tests/harness/files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <vector>

namespace kelv::cfg {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::ScopedUmask;
using testing::TempDir;

// Decodes to 32 bytes of 0xAA, a valid AES-256 key, so using it in place of the build's key fails
// at authentication and not at the key size check.
const std::string kOtherKeyHex(64, 'a');
// The length of 40 matters: the 92 and 68 expected in the base64 test are worked out from it.
const std::string kToken40 = "0123456789abcdefghijklmnopqrstuvwxyzABCD";

// A null Err means success, so it gets a text of its own; a missing failure then shows up as a
// readable mismatch instead of a null dereference.
std::string errText(const Err& err) { return err ? err->Text() : "<no error>"; }

// The "token" line of a written file.
std::string sealedTokenIn(const std::string& path) {
  std::istringstream lines(testing::ReadFileText(path));
  for (std::string line; std::getline(lines, line);) {
    // With position 0, rfind matches only at the start of the line, so "token: " inside another
    // value is passed over. The prefix is 7 characters long, hence substr(7).
    if (line.rfind("token: ", 0) == 0) return line.substr(7);
  }
  return "";
}

// Every test runs with the build's sealing key unless it sets another.
class ConfigFile : public ::testing::Test {
 protected:
  // A test that needs another key declares a local ScopedEnv, which is destroyed before this
  // member, so the nested settings unwind in the right order.
  ScopedEnv key_{kSealingKeyVariable, std::nullopt};
  TempDir dir_;
};

TEST(GetPath, JoinsHomeOrFallsBackToARelativePath) {
  struct Case {
    std::optional<std::string> home;
    std::string path;
    std::string out;
  };
  // The homes "/home/ann/" and "/" check that joining leaves no double slash, and an empty HOME
  // must behave exactly like an unset one.
  const Case cases[] = {
      {"/home/ann", "/home/ann/.kelvora/config", ""},
      {"/home/ann/", "/home/ann/.kelvora/config", ""},
      {"/", "/.kelvora/config", ""},
      {"", ".kelvora/config", "$HOME is not defined\n"},
      {std::nullopt, ".kelvora/config", "$HOME is not defined\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home.value_or("<unset>"));
    ScopedEnv home("HOME", c.home);
    // KELVORA_CONFIG takes precedence over HOME, so a value in the environment of whoever runs the
    // tests would break these cases.
    ScopedEnv chosen("KELVORA_CONFIG", std::nullopt);
    std::ostringstream out;
    EXPECT_EQ(GetPath(out), c.path);
    EXPECT_EQ(out.str(), c.out);
  }
}

TEST_F(ConfigFile, WritesWhatReadsBack) {
  // Written without quotes, "123" and "true" would be a number and a boolean, "~" would read back
  // as empty, and "- x" and "{a: 1}" would be a list and a mapping. The last token adds non-ASCII
  // bytes, a line break and a trailing tab.
  const Config cases[] = {
      {"https://api.example.io", "ann@example.com", kToken40},
      {"", "", ""},
      {"http://127.0.0.1:8080/", "a'b\"c@example.com", "token with: colon # and spaces"},
      {"123", "true", "~"},
      {"- x", "{a: 1}", "\xc3\xa9t\xc3\xa9\nline two\t"},
  };
  // All cases share one path, so from the second on each write replaces an earlier file.
  const std::string path = dir_.File("config");
  for (const Config& c : cases) {
    SCOPED_TRACE(c.Token);
    ASSERT_EQ(WriteFile(path, c), nullptr);
    ReadResult read = ReadFile(path);
    ASSERT_EQ(read.err, nullptr) << errText(read.err);
    EXPECT_EQ(read.config.Address, c.Address);
    EXPECT_EQ(read.config.Email, c.Email);
    EXPECT_EQ(read.config.Token, c.Token);
    // An empty token would be "found" at position 0 of whatever text the file has, so that case
    // searches for a control byte that should not occur instead.
    EXPECT_EQ(testing::ReadFileText(path).find(c.Token.empty() ? "\x01" : c.Token),
              std::string::npos);
  }
  EXPECT_EQ(testing::EntryNames(dir_.Path()), std::vector<std::string>{"config"});
}

TEST_F(ConfigFile, StoresTheSealedTokenAsOneLineOfPaddedBase64) {
  const std::string path = dir_.File("config");
  ASSERT_EQ(WriteFile(path, {"https://api.example.io", "ann@example.com", kToken40}), nullptr);
  const std::string first = sealedTokenIn(path);
  // Comparing the whole text also pins the order of the keys and the absence of quotes around
  // plain values.
  EXPECT_EQ(testing::ReadFileText(path),
            "address: https://api.example.io\nemail: ann@example.com\ntoken: " + first + "\n");
  EXPECT_EQ(first.size(), 92u);  // 4 * ceil((12 + 40 + 16) / 3)
  Bytes sealed = text::decodeBase64(first);
  ASSERT_EQ(sealed.err, nullptr);
  // 12 nonce bytes + 40 ciphertext bytes + 16 tag bytes; GCM does not pad, so the ciphertext is as
  // long as the token.
  EXPECT_EQ(sealed.bytes.size(), 68u);

  // A fresh nonce every time: the same token seals differently, and both open.
  ASSERT_EQ(WriteFile(path, {"https://api.example.io", "ann@example.com", kToken40}), nullptr);
  const std::string second = sealedTokenIn(path);
  EXPECT_NE(first, second);
  for (const std::string& token : {first, second}) {
    Bytes opened = decrypt(text::decodeBase64(token).bytes);
    ASSERT_EQ(opened.err, nullptr) << errText(opened.err);
    EXPECT_EQ(opened.bytes, kToken40);
  }
}

TEST_F(ConfigFile, ReadsScalarsOfAnyKindAndIgnoresUnknownKeys) {
  // Each case needs a token that opens, since ReadFile fails without one even when the case is
  // about the address or the email.
  Bytes sealed = encrypt("T");
  ASSERT_EQ(sealed.err, nullptr);
  const std::string token = text::encodeBase64(sealed.bytes);
  struct Case {
    std::string text;
    Config config;
  };
  // Together the cases cover plain, single-quoted and double-quoted tokens, and null spelled as
  // "~", as "null" and as nothing at all.
  const Case cases[] = {
      {"token: " + token + "\n", {"", "", "T"}},
      {"extra: [1, 2]\ntoken: '" + token + "'\naddress: x\nother: {a: b}\n", {"x", "", "T"}},
      {"address: 8080\nemail: true\ntoken: \"" + token + "\"\n", {"8080", "true", "T"}},
      {"address: 1.5\nemail: ~\ntoken: " + token + "\n", {"1.5", "", "T"}},
      {"address:\nemail: null\ntoken: " + token + "\n", {"", "", "T"}},
  };
  const std::string path = dir_.File("config");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(testing::WriteFile(path, c.text));
    ReadResult read = ReadFile(path);
    ASSERT_EQ(read.err, nullptr) << errText(read.err);
    EXPECT_EQ(read.config.Address, c.config.Address);
    EXPECT_EQ(read.config.Email, c.config.Email);
    EXPECT_EQ(read.config.Token, c.config.Token);
  }
}

TEST_F(ConfigFile, ReportsEveryWayAFileCanBeUnreadable) {
  const std::string path = dir_.File("config");
  // encrypt takes the raw key bytes, not hexadecimal, so the text has to be decoded first.
  Bytes otherKey = encrypt(kToken40, decodeHex(kOtherKeyHex).bytes);
  Bytes ours = encrypt(kToken40);
  ASSERT_EQ(otherKey.err, nullptr);
  ASSERT_EQ(ours.err, nullptr);
  std::string altered = text::encodeBase64(ours.bytes);
  // Character 20 opens the sixth base64 group and so changes byte 15, which lies in the ciphertext
  // behind the 12-byte nonce. The replacement is still a base64 character, so decoding succeeds
  // and the tag check is what fails.
  altered[20] = altered[20] == 'A' ? 'B' : 'A';
  const std::string badYaml = "address: [unclosed\ntoken: x\n";
  // The expected text is taken from the parser itself, so this test checks that ReadFile passes it
  // on behind the path and does not depend on its wording.
  yaml::ParseResult yamlFailure = yaml::Parse(badYaml);
  ASSERT_NE(yamlFailure.err, nullptr);

  struct Case {
    const char* name;
    std::optional<std::string> text;
    std::string error;
  };
  // The token cases follow the order of the checks: base64 first, then the length, then the tag.
  // In "abc!" the bad character is at offset 3; "Zm9vYg" is reported at 4, where its incomplete
  // second group starts. The 11-byte token is one byte short of a nonce.
  const Case cases[] = {
      {"missing", std::nullopt, "open " + path + ": no such file or directory"},
      {"not YAML", badYaml, path + ": " + yamlFailure.err->Text()},
      {"a list", "- a\n- b\n", path + ": the configuration is not a YAML mapping"},
      {"a scalar", "hello\n", path + ": the configuration is not a YAML mapping"},
      {"token a mapping", "token: {a: 1}\n", path + ": the value of \"token\" is not a text"},
      {"address a list", "address: [a]\n", path + ": the value of \"address\" is not a text"},
      {"empty file", "", "malformed ciphertext"},
      {"no token", "address: https://api.example.io\n", "malformed ciphertext"},
      {"empty token", "token: \"\"\n", "malformed ciphertext"},
      {"11-byte token", "token: " + text::encodeBase64("0123456789a") + "\n", "malformed ciphertext"},
      {"not base64", "token: abc!\n", "illegal base64 data at input byte 3"},
      {"unpadded", "token: Zm9vYg\n", "illegal base64 data at input byte 4"},
      {"another key", "token: " + text::encodeBase64(otherKey.bytes) + "\n",
       "cipher: message authentication failed"},
      {"altered", "token: " + altered + "\n", "cipher: message authentication failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing a file that does not exist is not an error, so the "missing" case can take the same
    // way through the loop.
    fs::remove(path);
    if (c.text) {
      ASSERT_TRUE(testing::WriteFile(path, *c.text));
    }
    ReadResult read = ReadFile(path);
    EXPECT_EQ(errText(read.err), c.error);
    EXPECT_EQ(read.config.Token, "");
  }

  fs::remove(path);
  fs::create_directory(path);
  // A directory is reported as a failed "read", unlike the missing file above, which fails at
  // "open".
  EXPECT_EQ(errText(ReadFile(path).err), "read " + path + ": is a directory");
}

TEST_F(ConfigFile, CreatesPrivateDirectoriesAndAPrivateFile) {
  // Mask 0 would let loose creation modes through, while 0277 takes the owner's write bit: 0700
  // would become 0500, and nothing could then be created inside. Modes must therefore come out the
  // same whatever the mask.
  for (mode_t mask : {mode_t{022}, mode_t{0}, mode_t{077}, mode_t{0277}}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    ScopedUmask umask(mask);
    // A directory of its own for each mask means that all three levels are newly created in each
    // pass. The name is decimal, so mask 022 gives "m18".
    const std::string top = dir_.File("m" + std::to_string(mask));
    const std::string path = top + "/a/b/config";
    ASSERT_EQ(WriteFile(path, {"x", "y", "z"}), nullptr);
    EXPECT_EQ(testing::FileMode(top), 0700);
    EXPECT_EQ(testing::FileMode(top + "/a"), 0700);
    EXPECT_EQ(testing::FileMode(top + "/a/b"), 0700);
    EXPECT_EQ(testing::FileMode(path), 0600);
    EXPECT_EQ(ReadFile(path).config.Token, "z");
  }
}

TEST_F(ConfigFile, LeavesAnExistingDirectoryAloneAndMakesAnOldFilePrivate) {
  // Fixes the mask so that the mkdir below really yields 0755; under 077 it would yield 0700 and
  // the later check would fail.
  ScopedUmask umask(022);
  const std::string shared = dir_.File("shared");
  ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
  const std::string path = shared + "/config";
  ASSERT_TRUE(testing::WriteFile(path, "old\n"));
  // Starts the old file as readable by everyone, to show that replacing it does not carry its mode
  // over.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  ASSERT_EQ(WriteFile(path, {"x", "y", "z"}), nullptr);
  EXPECT_EQ(testing::FileMode(shared), 0755);
  EXPECT_EQ(testing::FileMode(path), 0600);
  EXPECT_EQ(ReadFile(path).config.Address, "x");
}

TEST_F(ConfigFile, AFailedWriteLeavesTheOldFileWholeAndNoTemporaryFile) {
  const std::string path = dir_.File("config");
  ASSERT_EQ(WriteFile(path, {"old-address", "old@example.com", "old-token"}), nullptr);
  const std::string before = testing::ReadFileText(path);

  // A file size limit makes the write of a large record fail part of the way through.
  Err err;
  {
    testing::ScopedFileSizeLimit small(512);
    // The 4096-byte email alone takes the record far past the 512-byte limit. The limit ends with
    // this block and does not bind the checks below.
    err = WriteFile(path, {"new-address", std::string(4096, 'e'), "new-token"});
  }

  // The error names the path the caller gave, although the bytes were going to a temporary file.
  EXPECT_EQ(errText(err), "write " + path + ": file too large");
  EXPECT_EQ(testing::ReadFileText(path), before);
  EXPECT_EQ(testing::EntryNames(dir_.Path()), std::vector<std::string>{"config"});
  EXPECT_EQ(ReadFile(path).config.Token, "old-token");
}

TEST_F(ConfigFile, ADirectoryInTheWayIsNeitherReplacedNorLittered) {
  const std::string path = dir_.File("config");
  fs::create_directory(path);
  ASSERT_TRUE(testing::WriteFile(path + "/inside", "kept"));
  // The failure comes as late as the rename, when the temporary file already exists, so the entry
  // check below shows that it was removed again.
  EXPECT_EQ(errText(WriteFile(path, {"x", "y", "z"})), "rename " + path + ": is a directory");
  EXPECT_EQ(testing::ReadFileText(path + "/inside"), "kept");
  EXPECT_EQ(testing::EntryNames(dir_.Path()), std::vector<std::string>{"config"});

  // A file where a directory should be stops the write before anything is made.
  const std::string blocker = dir_.File("blocker");
  ASSERT_TRUE(testing::WriteFile(blocker, "kept"));
  // The error names the first directory that could not be made: "blocker/sub" here, and "blocker"
  // itself in the next call.
  EXPECT_EQ(errText(WriteFile(blocker + "/sub/config", {"x", "y", "z"})),
            "mkdir " + blocker + "/sub: not a directory");
  EXPECT_EQ(errText(WriteFile(blocker + "/config", {"x", "y", "z"})),
            "mkdir " + blocker + ": not a directory");
  EXPECT_EQ(testing::ReadFileText(blocker), "kept");
}

TEST_F(ConfigFile, ReadsOnlyARegularFileWithinTheLimit) {
  const files::test::SpecialFiles special = files::test::MakeSpecialFiles(dir_.Path());
  ASSERT_TRUE(special.made);
  for (const files::test::RefusedRead& c : files::test::RefusedReads(special)) {
    SCOPED_TRACE(c.path);
    // A writer at the FIFO ends a read that waits on it with its text, rather than never.
    files::test::FifoWriter writer(special.fifo, "address: x\n");
    ReadResult read = ReadFile(c.path);
    EXPECT_EQ(errText(read.err), c.error);
    // The writer offers "address: x", so an empty address also shows that nothing from the FIFO
    // reached the result.
    EXPECT_EQ(read.config.Address, "");
  }
}

TEST_F(ConfigFile, RefusesAliasesThatCopyOneLongTextOverAndOver) {
  // A MiB of text named by 3000 aliases would be 3 GB in memory.
  std::string text = "address: &a " + std::string(1 << 20, 'x') + "\nother: [*a";
  // Counting starts at 1 because the text already holds the first alias, which makes 3000 in all.
  for (int i = 1; i < 3000; ++i) text += ", *a";
  const std::string path = dir_.File("config");
  ASSERT_TRUE(testing::WriteFile(path, text + "]\n"));
  ReadResult read = ReadFile(path);
  // The first alias is at column 9 and each further one 4 columns on, so column 69 = 9 + 4 * 15 is
  // the 16th alias of a 1 MiB text, against a limit of 16 MiB.
  EXPECT_EQ(errText(read.err),
            path + ": yaml: line 2, column 69: aliases expand the document beyond 16777216 bytes");
  EXPECT_EQ(read.config.Address, "");
}

TEST_F(ConfigFile, LeavesAFifoOrADeviceAtThePathAsItIs) {
  const files::test::SpecialFiles special = files::test::MakeSpecialFiles(dir_.Path());
  ASSERT_TRUE(special.made);
  const std::string link = dir_.File("config");
  // Adds the case of a link leading to a device: neither the link nor the device may be replaced.
  fs::create_symlink(special.device, link);
  // Taken after the link and the special files exist, so a difference later can only come from the
  // writes.
  const std::vector<std::string> before = testing::EntryNames(dir_.Path());
  for (const files::test::RefusedReplace& c : files::test::RefusedReplaces(special, link)) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(errText(WriteFile(c.path, {"x", "y", "z"})), c.error);
    struct stat info;
    // lstat does not follow links, so a regular file or a link put in the target's place would
    // show as a different type.
    ASSERT_EQ(::lstat(c.target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & S_IFMT, c.type);
    EXPECT_EQ(testing::EntryNames(dir_.Path()), before);
  }
  EXPECT_TRUE(fs::is_symlink(link));
}

TEST_F(ConfigFile, AReadOnlyDirectoryKeepsTheOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  const std::string sub = dir_.File("ro");
  const std::string path = sub + "/config";
  ASSERT_EQ(WriteFile(path, {"old", "old", "old"}), nullptr);
  const std::string before = testing::ReadFileText(path);
  // Mode 0500 allows looking up names but not adding any, so the temporary file cannot be created
  // beside the old one. The old file's own mode plays no part.
  ASSERT_EQ(::chmod(sub.c_str(), 0500), 0);
  EXPECT_EQ(errText(WriteFile(path, {"new", "new", "new"})),
            "open " + path + ": permission denied");
  ::chmod(sub.c_str(), 0700);
  EXPECT_EQ(testing::ReadFileText(path), before);
  EXPECT_EQ(testing::EntryNames(sub), std::vector<std::string>{"config"});
}

TEST_F(ConfigFile, WritesThroughASymbolicLinkAndKeepsTheLink) {
  const std::string real = dir_.File("real");
  const std::string link = dir_.File("config");
  ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
  ASSERT_TRUE(testing::WriteFile(real + "/config", "old\n"));
  // The link's text is relative and counts from the directory of the link, not from the working
  // directory of the test.
  fs::create_symlink("real/config", link);
  ASSERT_EQ(WriteFile(link, {"x", "y", "z"}), nullptr);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), "real/config");
  EXPECT_EQ(testing::FileMode(real + "/config"), 0600);
  EXPECT_EQ(ReadFile(link).config.Token, "z");
  // The temporary file belongs in the target's directory, so that is where a leftover would show.
  EXPECT_EQ(testing::EntryNames(real), std::vector<std::string>{"config"});

  // A dangling link gets its target made, directories included.
  const std::string dangling = dir_.File("dangling");
  // Neither "later" nor "later/deeper" exists yet, so the write must create them from the link's
  // text.
  fs::create_symlink(dir_.File("later/deeper/config"), dangling);
  ASSERT_EQ(WriteFile(dangling, {"x", "y", "z"}), nullptr);
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_EQ(ReadFile(dir_.File("later/deeper/config")).config.Token, "z");

  const std::string loop = dir_.File("loop");
  // The link names itself, so following it can never reach a file.
  fs::create_symlink("loop", loop);
  EXPECT_EQ(errText(WriteFile(loop, {"x", "y", "z"})),
            "open " + loop + ": too many levels of symbolic links");
}

TEST_F(ConfigFile, TheInstallationKeyOverridesTheBuildKey) {
  const std::string path = dir_.File("config");
  {
    ScopedEnv key(kSealingKeyVariable, kOtherKeyHex);
    ASSERT_EQ(WriteFile(path, {"x", "y", kToken40}), nullptr);
    EXPECT_EQ(ReadFile(path).config.Token, kToken40);
  }
  // The inner ScopedEnv has ended, so this read uses the build's key on a file sealed with the
  // other one.
  EXPECT_EQ(errText(ReadFile(path).err), "cipher: message authentication failed");

  // The text has 33 characters. decodeHex checks the length before the characters, so the odd
  // length is reported although "n" is no hexadecimal digit either.
  const std::string badKey = "not-a-key-but-a-secret-passphrase";
  ScopedEnv key(kSealingKeyVariable, badKey);
  const std::string before = testing::ReadFileText(path);
  const std::string fresh = dir_.File("fresh/config");
  // All three calls run while the list is built, before the first assertion in the loop.
  for (const Err& err :
       {WriteFile(path, {"x", "y", "z"}), ReadFile(path).err, WriteFile(fresh, {"x", "y", "z"})}) {
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->Text(), "encoding/hex: odd length hex string");
    EXPECT_EQ(err->Text().find("secret"), std::string::npos);
  }
  EXPECT_EQ(testing::ReadFileText(path), before);
  // The key is resolved before any directory is made, so even the parent directory must be absent.
  EXPECT_FALSE(fs::exists(dir_.File("fresh")));
}

}  // namespace
}  // namespace kelv::cfg

namespace kelv::cfg {
namespace {

TEST(GetPath, KelvoraConfigNamesTheFileWhenSetAndNotEmpty) {
  struct Case {
    std::optional<std::string> chosen;
    std::optional<std::string> home;
    std::string path;
    std::string out;
  };
  // An empty KELVORA_CONFIG counts as unset and falls through to HOME; a value that is set is
  // returned without being cleaned or made absolute.
  const Case cases[] = {
      {"/srv/accounts/staging", "/home/ann", "/srv/accounts/staging", ""},
      {"staging/config", "/home/ann", "staging/config", ""},  // as given, relative too
      {"/srv/staging", std::nullopt, "/srv/staging", ""},     // HOME is not needed then
      {"", "/home/ann", "/home/ann/.kelvora/config", ""},
      {std::nullopt, "/home/ann", "/home/ann/.kelvora/config", ""},
      {"", std::nullopt, ".kelvora/config", "$HOME is not defined\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen.value_or("<unset>") + " " + c.home.value_or("<unset>"));
    // Both variables are set or cleared in each case, so the result does not depend on the
    // surrounding environment.
    ScopedEnv chosen("KELVORA_CONFIG", c.chosen);
    ScopedEnv home("HOME", c.home);
    std::ostringstream out;
    EXPECT_EQ(GetPath(out), c.path);
    EXPECT_EQ(out.str(), c.out);
  }
}

}  // namespace
}  // namespace kelv::cfg
