// Tests of `kelv login`: the dialogue and the platform's answers in-process, and what the
// terminal does (echo, the key kept out of sight, settings put back) with the built binary
// on a pseudo-terminal.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "pkg/cfg/cfg.h"
#include "tests/fake/platform.h"
#include "tests/harness/files.h"
#include "tests/harness/run.h"

namespace kelv::cmd {
namespace {

using testing::Echo;
using testing::FileMode;
using testing::PtyResult;
using testing::RunKelv;
using testing::RunOptions;
using testing::RunPty;
using testing::RunResult;
using testing::TempDir;

// Several tests compare kelv's whole output, starting with this text, so a change in its wording
// or line breaks must be made here too. It ends with its own newline; the first prompt follows
// directly.
constexpr char kWarning[] =
    "This command will store your credentials on this device and is not recommended for use "
    "on shared devices.\n"
    "Alternatively, you can use global flags or set the KELVORA_TOKEN and KELVORA_URL "
    "environment variables.\n";
constexpr char kEmail[] = "ann@example.io";
constexpr char kKey[] = "key-5f1c9a0e";
constexpr char kUserPath[] = "/users/api/user";

// An answer that closes the connection, so that the fake platform's destructor need not wait
// for a kept-alive connection of this process to time out.
fake::Response reply(int status, std::string body) {
  return {status, std::move(body), "application/json", {{"Connection", "close"}}};
}

// A list of one user, the shape the login check expects. The key is pasted into the JSON as it is,
// so it must hold no quote or backslash.
std::string usersWith(const std::string& key) {
  return R"([{"id":"U1","name":"Ann","email":"ann@example.io","apiKey":")" + key + R"("}])";
}

// The default configuration file of a home directory.
std::string configPath(const TempDir& home) { return home.Path() + "/.kelvora/config"; }

// `kelv login ARGS...` in-process with `typed` as what the user types at a terminal.
RunResult login(const TempDir& home, const std::string& typed, std::vector<std::string> args = {},
                std::map<std::string, std::optional<std::string>> env = {}) {
  // Callers pass only what follows the command name.
  args.insert(args.begin(), "login");
  RunOptions options;
  options.env = std::move(env);
  options.stdinText = typed;
  // Without this claim the dialogue would stop at the key prompt, as
  // StandardInputThatIsNoTerminalFailsAtTheKeyPrompt shows with the built binary.
  options.stdinIsTerminal = true;
  options.home = home.Path();
  return RunKelv(args, options);
}

// A terminal turns each newline written to it into a carriage return and a newline. Dropping the
// carriage returns lets a transcript be compared with plain "\n" text.
std::string withoutCarriageReturns(std::string text) {
  std::string out;
  for (char c : text) {
    if (c != '\r') out += c;
  }
  return out;
}

// Feeds one long run of answers through all three prompts and compares the complete output, so a
// missing message, an extra prompt or a changed order fails the test. The next test covers the
// accepting side of the length limits.
TEST(Login, AsksAgainUntilEachAnswerIsUsable) {
  fake::Platform platform;
  platform.Route("GET", kUserPath, reply(200, usersWith(kKey)));
  TempDir home;
  // One byte more than the longest label accepted in AcceptsTheLongestAddressesThePatternAllows.
  const std::string longLabel(64, 'l');
  const std::string longEmail = std::string(255 - 6, 'a') + "@ex.io";  // 255 bytes, pattern ok
  ASSERT_EQ(longEmail.size(), 255u);
  // Each entry answers exactly one prompt, so the order matters: eleven refused addresses and one
  // accepted, then five refused e-mail answers and one accepted, then two blank keys and the real
  // one. An entry added here needs its message at the same place in the expected output. The
  // accepted address has blanks before it and words after it; the check of config.Address below
  // shows that just its first word is kept.
  const std::vector<std::string> lines = {
      "example.com",  // no scheme
      "ftp://example.com",
      "HTTPS://example.com",  // the scheme is compared as written
      "localhost:8080",       // reads as the scheme "localhost"
      "https://",
      "https:example.com",
      ":8080",
      "127.0.0.1:8080",  // a colon in the first segment of a path
      "http://example.com:80x",
      "http://exa%zzmple.com",
      "http://exa{mple.com",
      "   " + platform.URL() + " and more words",
      "",  // the e-mail prompt asks again without a message
      "ann",
      "ann@" + longLabel + ".io",
      "ann@-example.io",
      longEmail,
      std::string(kEmail),
      "",
      "  ",
      std::string("  ") + kKey + "  ",
  };
  std::string typed;
  for (const std::string& line : lines) typed += line + "\n";
  // The variable supplies the default shown in brackets. No address answer is empty here, so the
  // default is displayed but not taken.
  RunResult run = login(home, typed, {}, {{"KELVORA_URL", "https://default.example"}});

  // Typed text is not echoed in-process, so whatever is printed next follows the prompt on the
  // same line.
  const std::string address = "Enter Kelvora address [https://default.example]: ";
  std::string expected = kWarning;
  for (const char* message : {
           "Error: example.com must begin with http:// or https://",
           "Error: ftp://example.com must begin with http:// or https://",
           "Error: HTTPS://example.com must begin with http:// or https://",
           "Error: localhost:8080 must begin with http:// or https://",
           "Error: https:// must be a complete URL",
           "Error: https:example.com must be a complete URL",
           "Error: :8080 is not a valid URL",
           "Error: 127.0.0.1:8080 is not a valid URL",
           "Error: http://example.com:80x is not a valid URL",
           "Error: http://exa%zzmple.com is not a valid URL",
           "Error: http://exa{mple.com is not a valid URL",
       }) {
    expected += address + message + "\n";
  }
  // The accepted address brings no message, so the e-mail prompt continues this line.
  expected += address;
  expected += "Enter email: Enter email: Error: ann is not a valid email address\n";
  expected += "Enter email: Error: ann@" + longLabel + ".io is not a valid email address\n";
  expected += "Enter email: Error: ann@-example.io is not a valid email address\n";
  expected += "Enter email: Error: " + longEmail + " is not a valid email address\n";
  expected += "Enter email: ";
  // The empty answer and the one of two blanks both count as no key and bring the prompt back
  // without an error. The newline after each comes from kelv, since nothing here echoes the
  // user's.
  expected += "Enter API key: \nEnter API key: \nEnter API key: *** redacted ***\n";
  expected += "\nValidating user credentials...done!\n";
  expected += "Wrote configuration to " + configPath(home) + "\n";
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);

  // Refused answers cost no request: the platform is asked once, after the dialogue is complete.
  ASSERT_EQ(platform.Requests().size(), 1u);
  // The header carries the key without the blanks typed around it.
  EXPECT_EQ(platform.Requests()[0].Header("Authorization"), std::string("KELVORA-API ") + kKey);
  auto [config, err] = cfg::ReadFile(configPath(home));
  // The streamed text is evaluated only when the assertion fails, so err is not dereferenced while
  // it is null.
  ASSERT_EQ(err, nullptr) << err->Text();
  EXPECT_EQ(config.Address, platform.URL());
  EXPECT_EQ(config.Email, kEmail);
  EXPECT_EQ(config.Token, kKey);
}

TEST(Login, AcceptsTheLongestAddressesThePatternAllows) {
  const std::string label63(63, 'b');
  // 187 + 1 + 63 + 3 = 254 bytes, with a label of 63. Together with the refused 255-byte address
  // and the 64-byte label above, this pins both limits from each side.
  const std::string email254 = std::string(187, 'a') + "@" + label63 + ".io";
  ASSERT_EQ(email254.size(), 254u);
  fake::Platform platform;
  platform.Route("GET", kUserPath, reply(200, usersWith(kKey)));
  TempDir home;
  // The empty first line accepts the default, which --url sets to the fake platform. Other tests
  // begin their typed text with "\n" for the same reason.
  RunResult run = login(home, "\n" + email254 + "\n" + kKey + "\n", {"--url", platform.URL()});
  EXPECT_EQ(run.status, 0) << run.out;
  ASSERT_EQ(platform.Requests().size(), 1u);
  EXPECT_EQ(platform.Requests()[0].Query("query"), "{\"email\": \"" + email254 + "\"}");
}

// The address is the user's text inside a JSON filter inside a URL query. The test sends
// characters that have a meaning in a URL and checks that the platform decodes the same filter
// again.
TEST(Login, UserQueryCarriesTheAddressAsTheExactFilterValue) {
  struct Case {
    std::string email;
    std::string rawQuery;  // empty: not compared
  };
  const Case cases[] = {
      // An ordinary address gives the same request as a path with the filter pasted in.
      {kEmail,
       "fields=id%2Cname%2Cemail%2CapiKey&query=%7B%22email%22%3A+%22ann%40example.io%22%7D"},
      {"a&b=c+d#e%25f%g'h{i|j}~k/l?m!n$o*p^q`r@example.io", ""},
      {"x&query=y@example.io", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.email);
    fake::Platform platform;
    // An empty list means that no user was found, hence the status 1 below. The request is what
    // matters here.
    platform.Route("GET", kUserPath, reply(200, "[]"));
    TempDir home;
    RunResult run = login(home, "\n" + c.email + "\n" + kKey + "\n", {"--url", platform.URL()});
    EXPECT_EQ(run.status, 1);
    const std::vector<fake::Request> requests = platform.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const fake::Request& request = requests[0];
    EXPECT_EQ(request.path, kUserPath);
    // Left unescaped, the "&b=c" of the second address would become a parameter of its own.
    EXPECT_EQ(request.query.size(), 2u);
    EXPECT_EQ(request.Query("fields"), "id,name,email,apiKey");
    // The third address contains "&query=", which would cut this value short if it were not
    // escaped.
    EXPECT_EQ(request.Query("query"), "{\"email\": \"" + c.email + "\"}");
    if (!c.rawQuery.empty()) {
      EXPECT_EQ(request.rawQuery, c.rawQuery);
    }
  }
}

// Runs the same dialogue against different answers. A login succeeds when some element of the
// returned list has an apiKey equal to the typed key: the comparison minds case, the position in
// the list does not matter, and a matching e-mail without the key is not enough. An apiKey that is
// missing or a number counts as a mismatch, not as a decoding error, and null is treated like an
// empty list.
TEST(Login, PlatformAnswersDecideTheOutcome) {
  const std::string validating = "\nValidating user credentials...";
  struct Case {
    const char* name;
    fake::Response answer;
    std::string out;  // after the validating text
    int status;
  };
  const Case cases[] = {
      {"401", reply(401, "denied"),
       "\nSecurity error: HTTP 401\nErrorHTTP: 401 Unauthorized: denied\n", 1},
      {"403", reply(403, "{}"), "\nSecurity error: HTTP 403\nErrorHTTP: 403 Forbidden: {}\n", 1},
      {"500", reply(500, "boom"), "ErrorHTTP: 500 Internal Server Error: boom\n", 1},
      {"object, not a list", reply(200, R"({"apiKey":"key-5f1c9a0e"})"),
       "\nFailed to decode user query response: json: cannot decode an object into a list of "
       "objects\n",
       1},
      {"list of texts", reply(200, R"(["key-5f1c9a0e"])"),
       "\nFailed to decode user query response: json: cannot decode a string into an object (a "
       "list element)\n",
       1},
      {"no user", reply(200, "[]"),
       "\nFailed to retrieve user ann@example.io with the entered credentials\n", 1},
      {"null", reply(200, "null"),
       "\nFailed to retrieve user ann@example.io with the entered credentials\n", 1},
      {"other keys", reply(200, R"([{"apiKey":"other"},{"apiKey":7},{"email":"ann@example.io"}])"),
       "\nEmail mismatch for user ann@example.io with the entered credentials\n", 1},
      {"key differs in case", reply(200, usersWith("KEY-5F1C9A0E")),
       "\nEmail mismatch for user ann@example.io with the entered credentials\n", 1},
      {"one of several", reply(200, R"([{"apiKey":"other"},{"apiKey":"key-5f1c9a0e"}])"),
       "done!\nWrote configuration to {CONFIG}\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Platform platform;
    platform.Route("GET", kUserPath, c.answer);
    TempDir home;
    // An earlier configuration, in place so that a failed login can be shown to leave it alone and
    // a successful one to replace it.
    const std::string before = "address: http://old.example\nemail: old@example.io\ntoken: x\n";
    ASSERT_TRUE(testing::WriteFile(configPath(home), before));
    RunResult run =
        login(home, std::string("\n") + kEmail + "\n" + kKey + "\n", {"--url", platform.URL()});
    std::string out = c.out;
    // Each case has its own home directory, so the table holds a mark of 8 characters where the
    // path belongs.
    if (size_t at = out.find("{CONFIG}"); at != std::string::npos) {
      out.replace(at, 8, configPath(home));
    }
    EXPECT_EQ(run.out, std::string(kWarning) + "Enter Kelvora address [" + platform.URL() +
                           "]: Enter email: Enter API key: *** redacted ***\n" + validating + out);
    EXPECT_EQ(run.status, c.status);
    // One request for each answer, the 500 included: the check is not repeated.
    EXPECT_EQ(platform.Requests().size(), 1u);
    if (c.status != 0) {
      // Compared byte for byte: the file is not touched until the platform has confirmed the key.
      EXPECT_EQ(testing::ReadFileText(configPath(home)), before);
    } else {
      EXPECT_EQ(cfg::ReadFile(configPath(home)).config.Token, kKey);
    }
  }
}

// The default address is taken unvalidated when Enter is pressed; one without its scheme is
// still refused, by the request, before any connection: the key goes nowhere and no file is
// written.
TEST(Login, ADefaultAddressWithoutItsSchemeSendsNothing) {
  fake::Platform platform;
  const std::string port = std::to_string(platform.Port());
  for (const std::string& address : {"127.0.0.1:" + port, "localhost:" + port}) {
    SCOPED_TRACE(address);
    TempDir home;
    RunResult run =
        login(home, std::string("\n") + kEmail + "\n" + kKey + "\n", {"--url", address});
    EXPECT_EQ(run.out, std::string(kWarning) + "Enter Kelvora address [" + address +
                           "]: Enter email: Enter API key: *** redacted ***\n\n"
                           "Validating user credentials...ErrorHTTP: HTTP GET request " +
                           address +
                           "/users/api/user?fields=id%2Cname%2Cemail%2CapiKey&query=%7B%22email%22"
                           "%3A+%22ann%40example.io%22%7D\ncaused by: no protocol in the address "
                           "(only http and https are used): the address must begin with https:// "
                           "or http://\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(FileMode(configPath(home)), -1);
  }
  EXPECT_EQ(platform.Requests().size(), 0u);
}

// Each case cuts the input at a different prompt. End of input at the address prompt takes the
// default if there is one, while the e-mail and key prompts have none and fail. In the third case
// "ann@" has no newline after it, yet it is still checked as an answer before the end is noticed.
TEST(Login, EndOfInputEndsTheDialogue) {
  struct Case {
    const char* name;
    std::string typed;
    std::vector<std::string> args;
    std::string out;  // after the warning
  };
  const Case cases[] = {
      {"at the address prompt, with a default",
       "",
       {"--url", "http://127.0.0.1:9"},
       "Enter Kelvora address [http://127.0.0.1:9]: \nEnter email: \n"
       "Error: no answer given for \"Enter email\"\n"},
      {"at the address prompt, without a default",
       "",
       {"--url", ""},
       "Enter Kelvora address: \nError: no answer given for \"Enter Kelvora address\"\n"},
      {"after an invalid e-mail address",
       "\nann@",
       {"--url", "http://127.0.0.1:9"},
       "Enter Kelvora address [http://127.0.0.1:9]: Enter email: "
       "Error: ann@ is not a valid email address\n"
       "Enter email: \nError: no answer given for \"Enter email\"\n"},
      {"at the key prompt",
       "\nann@example.io\n\n",
       {"--url", "http://127.0.0.1:9"},
       "Enter Kelvora address [http://127.0.0.1:9]: Enter email: Enter API key: \n"
       "Enter API key: \nError: no answer given for \"Enter API key\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    // No platform is running: the dialogue ends before the credentials are checked, so the address
    // in the arguments is merely displayed.
    RunResult run = login(home, c.typed, c.args);
    EXPECT_EQ(run.out, kWarning + c.out);
    EXPECT_EQ(run.status, 1);
    // No configuration file was created.
    EXPECT_EQ(FileMode(configPath(home)), -1);
  }
}

TEST(Login, WritesTheFileNamedByTheFileOption) {
  fake::Platform platform;
  platform.Route("GET", kUserPath, reply(200, usersWith(kKey)));
  TempDir home;
  const std::string typed = std::string("\n") + kEmail + "\n" + kKey + "\n";
  // Neither directory exists yet; the login has to create both.
  const std::string inNewDirectories = home.File("new/sub/kelv.yaml");
  RunResult run = login(home, typed, {"--url", platform.URL(), "--file", inNewDirectories});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.out.ends_with("done!\nWrote configuration to " + inNewDirectories + "\n"))
      << run.out;
  EXPECT_EQ(cfg::ReadFile(inNewDirectories).config.Token, kKey);
  // The named file is written instead of the default one, not in addition to it.
  EXPECT_EQ(FileMode(configPath(home)), -1);

  // A regular file where a directory is needed makes the write fail whatever the user's
  // permissions are.
  ASSERT_TRUE(testing::WriteFile(home.File("plain"), "a file, not a directory\n"));
  const std::string underAFile = home.File("plain/config");
  run = login(home, typed, {"--url", platform.URL(), "-f", underAFile});
  EXPECT_EQ(run.status, 1);
  // The expected reason comes from making the same failing write directly, so the test does not
  // depend on its wording. The "done!" before it shows that the credentials were checked first.
  EXPECT_TRUE(run.out.ends_with("done!\nFailed to write configuration to " + underAFile + ": " +
                                cfg::WriteFile(underAFile, {"a", "b", "c"})->Text() + "\n"))
      << run.out;
}

TEST(Login, StoredKeyServesLaterCommands) {
  fake::Platform platform;
  platform.Route("GET", kUserPath, reply(200, usersWith(kKey)));
  platform.Route("GET", "/catalog/api/catalogs", reply(200, "[]"));
  TempDir home;
  RunResult run =
      login(home, std::string("\n") + kEmail + "\n" + kKey + "\n", {"--url", platform.URL()});
  ASSERT_EQ(run.status, 0) << run.out;
  // The file does not contain the key as typed, although cfg::ReadFile gives it back. The command
  // below has to recover it.
  EXPECT_EQ(testing::ReadFileText(configPath(home)).find(kKey), std::string::npos);

  // Neither --url nor --token is given, so the address and the key come from the file the login
  // wrote.
  run = RunKelv({"raw", "cat", "catalogs"}, {.home = home.Path()});
  EXPECT_EQ(run.out, "[]\n");
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(platform.Requests().size(), 2u);
  EXPECT_EQ(platform.Requests()[1].path, "/catalog/api/catalogs");
  EXPECT_EQ(platform.Requests()[1].Header("Authorization"), std::string("KELVORA-API ") + kKey);
}

TEST(Login, HelpGoesToStandardOutputAndUsageToStandardError) {
  const std::string usage =
      "Usage:\n"
      "  kelv login [flags]\n"
      "\n"
      "Flags:\n"
      "  -f, --file string   the configuration file (defaults to $HOME/.kelvora/config)\n"
      "  -h, --help          help for login\n"
      "\n"
      "Global Flags:\n"
      "      --insecure       allow connection to an address with a self-signed or "
      "non-verifiable certificate (not recommended)\n"
      "      --token string   the API token for your Kelvora account (env KELVORA_TOKEN)\n"
      "      --url string     the URL address for Kelvora (env KELVORA_URL) (default "
      "\"https://default.example\")\n"
      "  -v, --v Level        log level for V logs\n";
  // All three ways of asking for help must give the same two texts.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"login", "-h"}, {"login", "--help"}, {"help", "login"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    // The input offers an answer, and the exact output below shows that no prompt follows.
    // KELVORA_URL appears in the usage as the default of --url.
    RunResult run = RunKelv(args, {.env = {{"KELVORA_URL", "https://default.example"}},
                                   .stdinText = "never read\n",
                                   .stdinIsTerminal = true});
    EXPECT_EQ(run.out, std::string("Sign in to Kelvora.\n\n") + kWarning + "\n");
    EXPECT_EQ(run.err, usage);
    EXPECT_EQ(run.status, 0);
  }
}

TEST(Login, StandardInputThatIsNoTerminalFailsAtTheKeyPrompt) {
  fake::Platform platform;
  platform.Route("GET", kUserPath, reply(200, usersWith(kKey)));
  platform.AllowUnused("GET", kUserPath);  // the dialogue ends before the check
  TempDir home;
  // Here standard input really is no terminal, which needs the built binary; the in-process runs
  // merely set a flag.
  RunResult run = testing::RunBinary(
      testing::KelvBinary(), {"login", "--url", platform.URL()},
      {.stdinText = std::string("\n") + kEmail + "\n" + kKey + "\n", .home = home.Path()});
  // The address and the e-mail are still accepted from such input. Only the key is refused,
  // because echo cannot be turned off for it.
  EXPECT_EQ(run.out, std::string(kWarning) + "Enter Kelvora address [" + platform.URL() +
                         "]: Enter email: Enter API key: \n"
                         "Error: cannot read the API key without echo: standard input is not a "
                         "terminal\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(platform.Requests().empty());
  EXPECT_EQ(FileMode(configPath(home)), -1);
}

// The dialogue at a real terminal: what the user types is echoed except the key, which is
// read with echo off and shown as "*** redacted ***".
std::vector<testing::PtyStep> typeAnswers(const std::string& key) {
  // The first step matches the end of the address prompt, whatever default stands in the brackets.
  // The empty first key brings the prompt back, so the hidden reading is exercised twice in one
  // session.
  return {{"]: ", "\n"},
          {"Enter email: ", std::string(kEmail) + "\n"},
          {"Enter API key: ", "\n", Echo::Off},
          {"Enter API key: ", key + "\n", Echo::Off}};
}

TEST(LoginOnATerminal, ReadsTheKeyWithoutEcho) {
  fake::Platform platform;
  platform.Route("GET", kUserPath, reply(200, usersWith(kKey)));
  TempDir home;
  PtyResult run = RunPty(testing::KelvBinary(), {"login", "--url", platform.URL()},
                         typeAnswers(kKey), {.home = home.Path()});
  EXPECT_EQ(run.failure, "");
  EXPECT_EQ(run.status, 0);
  // Unlike the in-process output, this holds the terminal's echo: the newline after the address
  // prompt and the e-mail address as typed. The key's place shows just the redaction mark.
  EXPECT_EQ(withoutCarriageReturns(run.transcript),
            std::string(kWarning) + "Enter Kelvora address [" + platform.URL() + "]: \n" +
                "Enter email: ann@example.io\n"
                "Enter API key: \n"
                "Enter API key: *** redacted ***\n"
                "\nValidating user credentials...done!\n"
                "Wrote configuration to " +
                configPath(home) + "\n");
  EXPECT_EQ(cfg::ReadFile(configPath(home)).config.Token, kKey);
}

TEST(LoginOnATerminal, KeyAppearsInNoLogLine) {
  fake::Platform platform;
  platform.Route("GET", kUserPath, reply(200, usersWith(kKey)));
  TempDir home;
  PtyResult run = RunPty(testing::KelvBinary(), {"login", "--url", platform.URL(), "-v=10"},
                         typeAnswers(kKey), {.home = home.Path()});
  EXPECT_EQ(run.failure, "");
  EXPECT_EQ(run.status, 0);
  // The logging is on: the request and the masked answer are there, the key is not.
  EXPECT_NE(run.transcript.find("HTTP GET request " + platform.URL() + kUserPath),
            std::string::npos);
  EXPECT_NE(run.transcript.find("HTTP response body: [{"), std::string::npos);
  // The platform's answer repeats the key, so the logged body would reveal it if this field were
  // not masked.
  EXPECT_NE(run.transcript.find(R"("apiKey":"********")"), std::string::npos);
  // Searches the whole transcript, which covers the terminal's echo as well as the log lines.
  EXPECT_EQ(run.transcript.find(kKey), std::string::npos) << run.transcript;
}

// Runs `kelv login` under a shell that shows the terminal's echo setting afterwards: "echo"
// when it is on, "-echo" when it is off.
PtyResult loginThenShowEcho(const std::string& script, const std::string& url,
                            const TempDir& home) {
  // stty lists its settings between blanks and semicolons. tr puts each on a line of its own, and
  // grep -x takes whole lines, so that settings such as "echoe" and "echok" do not match. The -e
  // is needed for a pattern that begins with a dash.
  const std::string showEcho = "; stty -a </dev/tty | tr ' ;' '\\n\\n' | grep -x -e echo -e -echo";
  // After -c and the script, sh assigns the next arguments to $0 and $1, so the binary's path and
  // the URL reach the script without being pasted into it.
  return RunPty("/bin/sh", {"-c", script + showEcho, testing::KelvBinary(), url},
                {{"]: ", "\n"},
                 {"Enter email: ", std::string(kEmail) + "\n"},
                 {"Enter API key: ", std::string(kKey) + "\n", Echo::Off}},
                {.home = home.Path()});
}

// The login fails here after the key was read; the final "echo" line shows the setting after kelv
// has exited.
TEST(LoginOnATerminal, EchoComesBackOnEveryPath) {
  fake::Platform platform;
  platform.Route("GET", kUserPath, reply(401, "denied"));
  TempDir home;
  PtyResult run =
      loginThenShowEcho(R"("$0" login --url "$1"; echo "status $?")", platform.URL(), home);
  EXPECT_EQ(run.failure, "");
  EXPECT_TRUE(withoutCarriageReturns(run.transcript)
                  .ends_with("ErrorHTTP: 401 Unauthorized: denied\nstatus 1\necho\n"))
      << run.transcript;
}

// A background command of a non-interactive shell does not get the terminal as standard input, so
// the script redirects /dev/tty to kelv explicitly. The loop polls stty until "echo" is gone from
// the settings: a signal sent before kelv turned echo off would prove nothing about turning it
// back on.
TEST(LoginOnATerminal, EchoComesBackWhenEndedBySignal) {
  TempDir home;
  // The shell ends kelv while it waits for the key with echo off.
  const std::string script =
      R"("$0" login --url "$1" </dev/tty & pid=$!; )"
      R"(while stty -a </dev/tty | tr ' ;' '\n\n' | grep -qx echo; do sleep 0.02; done; )"
      R"(kill -TERM $pid; wait $pid; echo "status $?")";
  // No step answers the key prompt, as kelv must still be waiting there when the signal comes. The
  // last step types nothing and just waits for the shell's report.
  PtyResult run =
      RunPty("/bin/sh",
             {"-c", script + "; stty -a </dev/tty | tr ' ;' '\\n\\n' | grep -x -e echo -e -echo",
              testing::KelvBinary(), "http://127.0.0.1:9"},
             {{"]: ", "\n"}, {"Enter email: ", std::string(kEmail) + "\n"}, {"status ", ""}},
             {.home = home.Path()});
  EXPECT_EQ(run.failure, "");
  const std::string transcript = withoutCarriageReturns(run.transcript);
  // Shows that kelv had reached the key prompt and did not end earlier.
  EXPECT_NE(transcript.find("Enter API key: "), std::string::npos) << transcript;
  // A shell reports a child ended by a signal as 128 plus the signal's number: 128 + 15 = 143 for
  // SIGTERM. The "echo" after it is the restored setting.
  EXPECT_TRUE(transcript.ends_with("status " + std::to_string(128 + SIGTERM) + "\necho\n"))
      << transcript;
  EXPECT_EQ(FileMode(configPath(home)), -1);
}

}  // namespace
}  // namespace kelv::cmd
