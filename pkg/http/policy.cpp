#include "pkg/http/policy.h"

#include "pkg/json/quote.h"
#include "pkg/text/ascii.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>

namespace kelv::http {
namespace {

// The names whose values are credentials: the platform's API key, and those of a kubeconfig
// user (its bearer token, password and private key, an auth provider's tokens and secret).
constexpr std::string_view kCredentialNames[] = {"apiKey",          "token",        "password",
                                                 "client-key-data", "access-token", "refresh-token",
                                                 "id-token",        "client-secret"};

bool isCredentialName(std::string_view name) {
  return std::find(std::begin(kCredentialNames), std::end(kCredentialNames), name) !=
         std::end(kCredentialNames);
}

// A copy of YAML text (a kubeconfig document, say) with the value of every mapping key named
// as a credential replaced by the mask: "token: abc" and "- token: abc" to the end of the
// line, with the lines below it that are indented deeper (a block scalar, a folded plain
// one); "{token: abc, x: y}" to the next ',', '}' or ']'. In escaped text (the inside of a
// JSON string) a line break is the escape \n or \r and every escape counts as one
// character; otherwise it is the byte.
class YAMLMasker {
 public:
  YAMLMasker(std::string_view text, bool escaped) : text_(text), escaped_(escaped) {}

  std::string Run() {
    bool lineStart = true;
    while (pos_ < text_.size()) {
      if (lineStart) {
        lineStart = false;
        const size_t column = copyIndentation(true);
        maskKeyValue(column, false);
        continue;
      }
      if (isBreak(pos_)) {
        copyToken();
        lineStart = true;
        continue;
      }
      const char c = text_[pos_];
      copyToken();
      if (c == '{' || c == ',') {
        copyIndentation(false);
        maskKeyValue(0, true);
      }
    }
    return out_;
  }

 private:
  size_t tokenLength(size_t at) const {
    if (!escaped_ || text_[at] != '\\') return 1;
    const size_t length = at + 1 < text_.size() && text_[at + 1] == 'u' ? 6 : 2;
    return std::min(length, text_.size() - at);
  }

  bool isBreak(size_t at) const {
    if (!escaped_) return text_[at] == '\n' || text_[at] == '\r';
    return text_[at] == '\\' && at + 1 < text_.size() &&
           (text_[at + 1] == 'n' || text_[at + 1] == 'r');
  }

  bool isQuote(size_t at) const {
    if (text_[at] == '\'') return true;
    return escaped_ ? text_.substr(at).starts_with("\\\"") : text_[at] == '"';
  }

  void copyToken() {
    const size_t length = tokenLength(pos_);
    out_.append(text_.substr(pos_, length));
    pos_ += length;
  }

  // Copies the spaces at pos_ (and, at a line's start, the "- " of list items) and returns
  // the column they end at.
  size_t copyIndentation(bool lineStart) {
    size_t column = 0;
    for (;;) {
      if (pos_ < text_.size() && text_[pos_] == ' ') {
        out_ += text_[pos_++];
        ++column;
      } else if (lineStart && text_.substr(pos_).starts_with("- ")) {
        out_ += "- ";
        pos_ += 2;
        column += 2;
      } else {
        return column;
      }
    }
  }

  // The credential name at pos_ when a ':' and a blank or the line's end follow it; "" when
  // none.
  std::string_view credentialKeyAt() const {
    for (std::string_view name : kCredentialNames) {
      if (!text_.substr(pos_).starts_with(name)) continue;
      const size_t colon = pos_ + name.size();
      if (colon >= text_.size() || text_[colon] != ':') continue;
      const size_t after = colon + 1;
      if (after == text_.size() || text_[after] == ' ' || text_[after] == '\t' || isBreak(after)) {
        return name;
      }
    }
    return "";
  }

  // Where the value starting at pos_ ends: at the line's end, or in flow at a ',', '}' or ']'
  // outside quotes.
  size_t valueEnd(bool flow) const {
    size_t at = pos_;
    std::optional<char> quote;
    while (at < text_.size() && !isBreak(at)) {
      if (isQuote(at)) {
        const char mark = text_[at] == '\'' ? '\'' : '"';
        if (!quote) {
          quote = mark;
        } else if (*quote == mark) {
          quote.reset();
        }
      } else if (flow && !quote &&
                 std::string_view(",}]").find(text_[at]) != std::string_view::npos) {
        break;
      }
      at += tokenLength(at);
    }
    while (flow && at > pos_ && text_[at - 1] == ' ') --at;
    return at;
  }

  // The credential's key copied and its value masked, when a credential's key is at pos_;
  // keyColumn is where it starts on its line (deeper lines belong to its value).
  void maskKeyValue(size_t keyColumn, bool flow) {
    const std::string_view name = credentialKeyAt();
    if (name.empty()) return;
    out_.append(text_.substr(pos_, name.size() + 1));
    pos_ += name.size() + 1;
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t'))
      out_ += text_[pos_++];
    const size_t end = valueEnd(flow);
    if (end > pos_) out_ += kSecretMask;
    pos_ = end;
    if (flow) return;
    while (deeperLineFollows(keyColumn)) {
      copyToken();  // the line break
      copyIndentation(false);
      pos_ = valueEnd(false);
      out_ += kSecretMask;
    }
  }

  // Whether a line break at pos_ is followed by a line indented deeper than `column` with
  // something on it.
  bool deeperLineFollows(size_t column) const {
    if (pos_ >= text_.size() || !isBreak(pos_)) return false;
    size_t at = pos_ + tokenLength(pos_);
    size_t indent = 0;
    while (at < text_.size() && text_[at] == ' ') {
      ++at;
      ++indent;
    }
    return indent > column && at < text_.size() && !isBreak(at);
  }

  std::string_view text_;
  const bool escaped_;
  size_t pos_ = 0;
  std::string out_;
};

// A scanner of JSON text that copies it with the value of every member named as a credential
// masked, and every string's text masked as YAML (a kubeconfig document travels as one).
class SecretMasker {
 public:
  explicit SecretMasker(std::string_view text) : text_(text) {}

  std::string Run() {
    while (pos_ < text_.size()) {
      if (text_[pos_] != '"') {
        out_ += text_[pos_++];
        continue;
      }
      const size_t start = pos_;
      std::string key = readString();
      const bool closed = pos_ - start >= 2 && text_[pos_ - 1] == '"';
      const std::string_view inside = text_.substr(start + 1, pos_ - start - (closed ? 2 : 1));
      out_ += '"';
      out_ += YAMLMasker(inside, true).Run();
      if (closed) out_ += '"';
      if (isCredentialName(key)) maskValueAfterColon();
    }
    return out_;
  }

 private:
  // Reads the string at pos_ (which holds '"'), returns its decoded text and leaves pos_
  // after the closing quote (or at the end of an unterminated string).
  std::string readString() {
    std::string decoded;
    ++pos_;
    while (pos_ < text_.size() && text_[pos_] != '"') {
      if (text_[pos_] == '\\' && pos_ + 1 < text_.size()) {
        char escaped = text_[pos_ + 1];
        if (escaped == 'u' && pos_ + 5 < text_.size()) {
          unsigned value = 0;
          std::sscanf(std::string(text_.substr(pos_ + 2, 4)).c_str(), "%4x", &value);
          decoded += value < 0x80 ? static_cast<char>(value) : '?';
          pos_ += 6;
          continue;
        }
        decoded += escaped;
        pos_ += 2;
        continue;
      }
      decoded += text_[pos_++];
    }
    if (pos_ < text_.size()) ++pos_;
    return decoded;
  }

  void copyBlanks() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) {
      out_ += text_[pos_++];
    }
  }

  // When a ':' follows the key, the value after it (a string, a literal, a number, or a
  // whole nested object or list) is replaced by the mask.
  void maskValueAfterColon() {
    copyBlanks();
    if (pos_ >= text_.size() || text_[pos_] != ':') return;
    out_ += text_[pos_++];
    copyBlanks();
    if (pos_ >= text_.size()) return;
    skipValue();
    out_ += std::string("\"") + kSecretMask + "\"";
  }

  void skipValue() {
    char first = text_[pos_];
    if (first == '"') {
      readString();
    } else if (first == '{' || first == '[') {
      int depth = 0;
      while (pos_ < text_.size()) {
        char c = text_[pos_];
        if (c == '"') {
          readString();
          continue;
        }
        ++pos_;
        if (c == '{' || c == '[') ++depth;
        if ((c == '}' || c == ']') && --depth == 0) return;
      }
    } else {
      while (pos_ < text_.size() &&
             std::string_view(",}] \t\r\n").find(text_[pos_]) == std::string_view::npos) {
        ++pos_;
      }
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
  std::string out_;
};

// The text with the password of every URL in it ("scheme://user:password@host") masked: a
// kubeconfig may name its server with credentials in it.
std::string maskURLPasswords(std::string_view text) {
  constexpr std::string_view kAuthorityEnd = "/?#@ \t\r\n\"'\\";
  std::string out;
  size_t copied = 0;
  for (size_t mark = text.find("://"); mark != std::string_view::npos;
       mark = text.find("://", mark + 3)) {
    const size_t start = mark + 3;
    const size_t end = std::min(text.find_first_of(kAuthorityEnd, start), text.size());
    if (end == text.size() || text[end] != '@') continue;
    const size_t colon = text.substr(start, end - start).find(':');
    if (colon == std::string_view::npos) continue;
    out.append(text.substr(copied, start + colon + 1 - copied));
    out += kSecretMask;
    copied = end;
  }
  out.append(text.substr(copied));
  return out;
}

constexpr const char* kMaxResponseVariable = "KELVORA_MAX_RESPONSE_BYTES";

// The limit lowered by the variable `name` when it is set and not empty: a whole number of
// seconds from 1 to `limit`. Any other value sets the failure
// "<name> must be a whole number of seconds from 1 to <limit>, not \"<value>\"".
void lowerLimit(const char* name, std::chrono::seconds& limit, std::string& failure) {
  const char* set = std::getenv(name);
  if (set == nullptr || *set == '\0' || !failure.empty()) return;
  const std::string_view text(set);
  long seconds = 0;
  auto [last, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (ec != std::errc() || last != text.data() + text.size() || seconds < 1 ||
      seconds > limit.count()) {
    failure = std::string(name) + " must be a whole number of seconds from 1 to " +
              std::to_string(limit.count()) + ", not " + json::Quote(text);
    return;
  }
  limit = std::chrono::seconds(seconds);
}

// The size limit set by KELVORA_MAX_RESPONSE_BYTES when it is set and not empty: a whole
// number of bytes, at least 1. Any other value sets the failure
// "KELVORA_MAX_RESPONSE_BYTES must be a whole number of bytes from 1, not \"<value>\"".
void setBodyLimit(uint64_t& limit, std::string& failure) {
  const char* set = std::getenv(kMaxResponseVariable);
  if (set == nullptr || *set == '\0' || !failure.empty()) return;
  const std::string_view text(set);
  uint64_t bytes = 0;
  auto [last, ec] = std::from_chars(text.data(), text.data() + text.size(), bytes);
  if (ec != std::errc() || last != text.data() + text.size() || bytes < 1) {
    failure = std::string(kMaxResponseVariable) + " must be a whole number of bytes from 1, not " +
              json::Quote(text);
    return;
  }
  limit = bytes;
}

bool isControl(char c) {
  const unsigned char byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f;
}

void dropHeaders(Request& request, std::initializer_list<std::string_view> names) {
  std::erase_if(request.headers, [&](const auto& header) {
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view name) { return text::sameName(header.first, name); });
  });
}

}  // namespace

std::string maskSecrets(std::string_view body) {
  return SecretMasker(YAMLMasker(maskURLPasswords(body), false).Run()).Run();
}

LimitsResult currentLimits() {
  LimitsResult result;
  lowerLimit("KELVORA_CONNECT_TIMEOUT", result.limits.connect, result.failure);
  lowerLimit("KELVORA_STALL_TIMEOUT", result.limits.stall, result.failure);
  setBodyLimit(result.limits.maxBody, result.failure);
  return result;
}

std::string tooLarge(uint64_t limit, std::optional<uint64_t> announced) {
  std::string text = "response ";
  if (announced) text += "of " + std::to_string(*announced) + " bytes ";
  return text + "larger than " + kMaxResponseVariable + " (" + std::to_string(limit) + " bytes)";
}

std::string headerFailure(const Request& request) {
  for (const auto& [name, value] : request.headers) {
    if (std::any_of(name.begin(), name.end(), isControl) ||
        std::any_of(value.begin(), value.end(), isControl)) {
      return "invalid control character in header " + json::Quote(name);
    }
  }
  return "";
}

bool redirects(int status, std::string_view location) {
  return !location.empty() &&
         (status == 301 || status == 302 || status == 303 || status == 307 || status == 308);
}

void followRedirect(Request& request, int status, const Target& origin, const Target& next) {
  const bool toGet = ((status == 301 || status == 302) && request.method == "POST") ||
                     (status == 303 && request.method != "GET" && request.method != "HEAD");
  if (toGet) {
    request.method = "GET";
    request.body.clear();
    request.hasBody = false;
    dropHeaders(request, {"Content-Type", "Content-Length"});
  }
  // The token is for the address the user gave; another scheme, host or port never sees
  // it, nor do the hops after one.
  if (!next.SameOrigin(origin)) dropHeaders(request, {"Authorization"});
}

std::string dumpRequest(const Request& request) {
  std::string_view host = request.url.Authority();
  if (size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  const std::string_view rest = request.url.Rest();
  std::string target(rest.substr(0, rest.find('#')));
  if (target.empty() || target[0] != '/') target = "/" + target;
  std::string dump = request.method + " " + target + " HTTP/1.1\r\n";
  dump += "Host: " + std::string(host) + "\r\n";
  for (const auto& [name, value] : request.headers) {
    dump += name + ": " + (text::sameName(name, "Authorization") ? kSecretMask : value) + "\r\n";
  }
  if (request.hasBody) dump += "Content-Length: " + std::to_string(request.body.size()) + "\r\n";
  return dump + "\r\n" + maskSecrets(request.body);
}

}  // namespace kelv::http
