// kelv login: interactive sign-in that checks an API key with the platform and stores it.
#include <cstdio>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/commands.h"
#include "cmd/flags.h"
#include "pkg/cfg/cfg.h"
#include "pkg/client/client.h"
#include "pkg/client/parse.h"
#include "pkg/terminal/echo.h"

namespace kelv::cmd {
namespace {

constexpr char kEmailPattern[] =
    R"(^[a-zA-Z0-9.!#$%&'*+\/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)"
    R"((?:\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*$)";

// Compiled on first use, not at start-up: every other command would pay for it.
const std::regex& regexEmail() {
  static const std::regex pattern(kEmailPattern, std::regex::ECMAScript);
  return pattern;
}

constexpr size_t kMaxEmailBytes = 255;

// ---- validators ----

bool isControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f;
}

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Every '%' starts two hexadecimal digits.
bool validEscapes(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
    i += 2;
  }
  return true;
}

// A host as it may stand in an address: a bracketed IPv6 literal or a name of the bytes a
// host admits, then an optional ":" and port digits.
bool validHostPort(std::string_view hostPort) {
  std::string_view host = hostPort;
  std::string_view port;
  if (!host.empty() && host.front() == '[') {
    const size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    port = host.substr(close + 1);
    if (!port.empty() && port.front() != ':') return false;
    host = host.substr(0, close + 1);
  } else if (const size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    port = host.substr(colon);
    host = host.substr(0, colon);
  }
  for (size_t i = 1; i < port.size(); ++i) {
    if (!isDigit(port[i])) return false;
  }
  if (!validEscapes(host)) return false;
  for (char c : host) {
    if (static_cast<unsigned char>(c) >= 0x80) continue;
    if (isLetter(c) || isDigit(c)) continue;
    if (std::string_view("-._~!$&'()*+,;=:[]<>\"%").find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// How many leading bytes can form a scheme: a letter, then letters, digits, "+", "-", ".".
size_t schemeLength(std::string_view text) {
  if (text.empty() || !isLetter(text.front())) return 0;
  size_t length = 1;
  while (length < text.size() &&
         (isLetter(text[length]) || isDigit(text[length]) || text[length] == '+' ||
          text[length] == '-' || text[length] == '.')) {
    ++length;
  }
  return length;
}

struct ParsedURL {
  bool ok = false;
  std::string scheme;
  std::string host;
};

// Reads an address the way URL parsers commonly do: an optional scheme (a letter, then
// letters, digits, "+", "-" or "."; ended by ":"), then "//authority" or an opaque rest.
ParsedURL parseURL(std::string_view text) {
  ParsedURL parsed;
  for (char c : text) {
    if (isControl(c)) return parsed;
  }
  if (!validEscapes(text)) return parsed;
  std::string_view rest = text.substr(0, text.find('#'));
  if (!rest.empty() && rest.front() == ':') return parsed;  // a colon with no scheme before it
  const size_t schemeEnd = schemeLength(rest);
  if (schemeEnd > 0 && schemeEnd < rest.size() && rest[schemeEnd] == ':') {
    parsed.scheme = std::string(rest.substr(0, schemeEnd));
    rest = rest.substr(schemeEnd + 1);
  }
  rest = rest.substr(0, rest.find('?'));
  if (parsed.scheme.empty()) {
    // Without a scheme a colon in the first segment would read as one.
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) return parsed;
  } else if (rest.substr(0, 2) == "//") {
    std::string_view authority = rest.substr(2);
    authority = authority.substr(0, authority.find('/'));
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
      authority = authority.substr(at + 1);
    }
    if (!validHostPort(authority)) return parsed;
    std::string_view host = authority;
    if (!host.empty() && host.front() == '[') {
      host = host.substr(0, host.find(']') + 1);
    } else {
      host = host.substr(0, host.rfind(':'));
    }
    parsed.host = std::string(host);
  }
  parsed.ok = true;
  return parsed;
}

// Null when the text is an http or https address with a host; otherwise
// "Error: <text> is not a valid URL", "Error: <text> must begin with http:// or https://" or
// "Error: <text> must be a complete URL", checked in that order. The scheme must be written
// in lower case.
Err validateURL(const std::string& text) {
  const ParsedURL url = parseURL(text);
  if (!url.ok) return NewError("Error: " + text + " is not a valid URL");
  if (url.scheme != "http" && url.scheme != "https") {
    return NewError("Error: " + text + " must begin with http:// or https://");
  }
  if (url.host.empty()) return NewError("Error: " + text + " must be a complete URL");
  return nullptr;
}

// Null when the text is shorter than 255 bytes and matches the e-mail pattern; otherwise
// "Error: <text> is not a valid email address".
Err validateEmail(const std::string& text) {
  if (text.size() < kMaxEmailBytes && std::regex_match(text, regexEmail())) return nullptr;
  return NewError("Error: " + text + " is not a valid email address");
}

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
      return {"", NewError("Error: cannot read the API key without echo: " +
                           echoOff->err()->Text())};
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

// The text as a JSON string literal: the address reaches the platform as exactly this value.
std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (isControl(c)) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The user lookup: user?fields=id,name,email,apiKey&query={"email": "<address>"}, built from
// escaped parts so that the "&", "#", "+", "=" or "%" that an address may hold stay inside
// the filter value instead of starting parameters or being decoded again.
std::string userQueryPath(const std::string& email) {
  const std::string filter = "{\"email\": " + jsonString(email) + "}";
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

Err reportText(std::ostream& out, const std::string& text) {
  out << text;
  return NewError(text);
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
    return reportText(out,
                      "\nFailed to retrieve user " + email + " with the entered credentials\n");
  }
  if (!findMatch(users, "apiKey", key)) {
    return reportText(out,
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

Err printed(std::ostream& out, Err err) {
  out << err->Text() << "\n";
  return err;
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
  if (addressErr) return printed(out, addressErr);
  auto [email, emailErr] = readLine(io, "Enter email", std::nullopt, validateEmail);
  if (emailErr) return printed(out, emailErr);
  auto [key, keyErr] = readPassword(io, "Enter API key");
  if (keyErr) return printed(out, keyErr);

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
