// kelv login: interactive sign-in that checks an API key with the platform and stores it.
#include "cmd/address.h"
#include "cmd/commands.h"
#include "cmd/flags.h"
#include "cmd/handler.h"
#include "pkg/cfg/cfg.h"
#include "pkg/client/client.h"
#include "pkg/client/parse.h"
#include "pkg/json/escape.h"
#include "pkg/terminal/echo.h"

#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kelv::cmd {
namespace {

// ---- prompts ----

struct Answer {
  std::string text;
  Err err;
};

using Validator = Err (*)(const std::string&);

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string firstWord(const std::string& line) {
  size_t begin = 0;
  while (begin < line.size() && isBlank(line[begin])) ++begin;
  size_t end = begin;
  while (end < line.size() && !isBlank(line[end])) ++end;
  return line.substr(begin, end - begin);
}

std::string trimmed(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

Err noAnswer(const std::string& prompt) {
  return NewError("Error: no answer given for \"" + prompt + "\"");
}

// One line of `in`; false at the end of input with nothing read.
bool nextLine(std::istream& in, std::string& line) {
  return static_cast<bool>(std::getline(in, line)) || !line.empty();
}

// The first word of the next line typed (further words on that line are dropped). An empty
// answer gives the default when there is one (not validated) and asks again otherwise; an
// answer the validator rejects prints its message and asks again. When the input ends, the
// default is taken, or, without one, the error "Error: no answer given for \"<prompt>\"".
Answer readLine(cli::IO& io, const std::string& prompt, const std::optional<std::string>& def,
                Validator validate) {
  const std::string shown = def ? prompt + " [" + *def + "]: " : prompt + ": ";
  for (;;) {
    io.out << shown << std::flush;
    std::string line;
    if (!nextLine(io.in, line)) {
      io.out << "\n";
      if (def) return {*def, nullptr};
      return {"", noAnswer(prompt)};
    }
    const std::string answer = firstWord(line);
    if (answer.empty()) {
      if (def) return {*def, nullptr};
      continue;
    }
    if (validate != nullptr) {
      if (Err err = validate(answer)) {
        io.out << err->Text() << "\n";
        continue;
      }
    }
    return {answer, nullptr};
  }
}

// One line read from the terminal with echo off. A stream that is no terminal fails with
// "Error: cannot read the API key without echo: standard input is not a terminal"; the end
// of input fails with the no-answer error. A terminal stream without a descriptor (a run
// inside the test process) has no echo to switch off and is read as it is.
Answer readSecretLine(cli::IO& io, const std::string& prompt) {
  if (!io.stdinIsTerminal) {
    return {"", NewError("Error: cannot read the API key without echo: standard input is not "
                         "a terminal")};
  }
  std::optional<terminal::EchoOff> echoOff;
  if (io.stdinFd >= 0) {
    echoOff.emplace(io.stdinFd);
    if (echoOff->err()) {
      return {"",
              NewError("Error: cannot read the API key without echo: " + echoOff->err()->Text())};
    }
  }
  std::string line;
  if (!nextLine(io.in, line)) return {"", noAnswer(prompt)};
  return {line, nullptr};
}

// The key typed at the prompt with echo off; the prompt line then shows "*** redacted ***"
// in its place. An empty key prints a line break and asks again. Fails as readSecretLine.
Answer readPassword(cli::IO& io, const std::string& prompt) {
  for (;;) {
    io.out << prompt << ": " << std::flush;
    auto [line, err] = readSecretLine(io, prompt);
    if (err) {
      io.out << "\n";
      return {"", err};
    }
    std::string key = trimmed(line);
    if (key.empty()) {
      io.out << "\n";
      continue;
    }
    io.out << "*** redacted ***\n";
    return {key, nullptr};
  }
}

// ---- the check with the platform ----

// The user lookup: user?fields=id,name,email,apiKey&query={"email": "<address>"}, built from
// escaped parts so that the "&", "#", "+", "=" or "%" that an address may hold stay inside
// the filter value instead of starting parameters or being decoded again.
std::string userQueryPath(const std::string& email) {
  // The address reaches the platform as exactly this value.
  const std::string filter = "{\"email\": \"" + json::EscapeString(email) + "\"}";
  return "user?" + client::encodeQuery({{"fields", {"id,name,email,apiKey"}}, {"query", {filter}}});
}

// True when some element has a member `name` whose value is the text `value`.
bool findMatch(const std::vector<json::JSONObject>& list, const std::string& name,
               const std::string& value) {
  for (const json::JSONObject& element : list) {
    const auto member = element.find(name);
    if (member != element.end() && member->is_string() && member->get<std::string>() == value) {
      return true;
    }
  }
  return false;
}

// Asks the platform for the users with the e-mail address, authenticated by the key, and
// checks that one of them has that key. Prints each failure as it returns it.
Err checkUser(const std::string& address, const std::string& email, const std::string& key,
              std::ostream& out) {
  std::unique_ptr<client::Client> api = client::NewClient(address, key, flagInsecure);
  client::URLResult result = api->GetURL(client::ServiceUsers, userQueryPath(email));
  if (result.status == 401 || result.status == 403) {
    out << "\nSecurity error: HTTP " << result.status << "\n";
  }
  if (result.err) {
    out << result.err->Text() << "\n";
    return result.err;
  }
  auto [users, decodeErr] = client::ParseCollection(result.body);
  if (decodeErr) {
    out << "\nFailed to decode user query response: " << decodeErr->Text() << "\n";
    return decodeErr;
  }
  if (users.empty()) {
    return reportedText(out,
                        "\nFailed to retrieve user " + email + " with the entered credentials\n");
  }
  if (!findMatch(users, "apiKey", key)) {
    return reportedText(out,
                        "\nEmail mismatch for user " + email + " with the entered credentials\n");
  }
  return nullptr;
}

// ---- the command ----

void printWarning(std::ostream& out) {
  out << "This command will store your credentials on this device and is not recommended for "
         "use on shared devices.\n"
         "Alternatively, you can use global flags or set the KELVORA_TOKEN and KELVORA_URL "
         "environment variables.\n";
}

void printLoginHelp(cli::Command& cmd, const cli::Args&) {
  std::ostream& out = cmd.io().out;
  out << "Sign in to Kelvora.\n\n";
  printWarning(out);
  out << "\n" << std::flush;
  cmd.io().err << cmd.UsageString();
}

// The default of the address prompt: --url, else $URL, else the default of --url.
std::optional<std::string> defaultAddress() {
  std::string address = binder().GetString("url");
  if (address.empty()) return std::nullopt;
  return address;
}

Err runLogin(cli::Command& cmd, const cli::Args&) {
  cli::IO& io = cmd.io();
  std::ostream& out = io.out;
  printWarning(out);

  auto [address, addressErr] = readLine(io, "Enter Kelvora address", defaultAddress(), validateURL);
  if (addressErr) return reported(out, addressErr);
  auto [email, emailErr] = readLine(io, "Enter email", std::nullopt, validateEmail);
  if (emailErr) return reported(out, emailErr);
  auto [key, keyErr] = readPassword(io, "Enter API key");
  if (keyErr) return reported(out, keyErr);

  out << "\nValidating user credentials..." << std::flush;
  if (Err err = checkUser(address, email, key, out)) return err;
  out << "done!\n";

  const std::string path = flagFilename.empty() ? cfg::GetPath(out) : flagFilename;
  if (Err err = cfg::WriteFile(path, cfg::Config{address, email, key})) {
    out << "Failed to write configuration to " << path << ": " << err->Text() << "\n";
    return err;
  }
  out << "Wrote configuration to " << path << "\n";
  return nullptr;
}

}  // namespace

void addLogin(cli::Command& root) {
  cli::Command& loginCmd = root.AddCommand("login", "Sign in to Kelvora");
  loginCmd.args = cli::ExactArgs(0);
  loginCmd.run = runLogin;
  loginCmd.helpFunc = printLoginHelp;
  loginCmd.Flags().String(&flagFilename, "file", "f", "",
                          "the configuration file (defaults to $HOME/.kelvora/config)");
}

}  // namespace kelv::cmd
