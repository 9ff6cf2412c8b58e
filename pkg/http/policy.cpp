#include "pkg/http/policy.h"

#include "pkg/json/quote.h"
#include "pkg/text/ascii.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace kelv::http {
namespace {

// A scanner of JSON text that copies it and masks the values of "apiKey" members.
class SecretMasker {
 public:
  explicit SecretMasker(std::string_view text) : text_(text) {}

  std::string Run() {
    while (pos_ < text_.size()) {
      if (text_[pos_] != '"') {
        out_ += text_[pos_++];
        continue;
      }
      size_t start = pos_;
      std::string key = readString();
      out_.append(text_.substr(start, pos_ - start));
      if (key == "apiKey") maskValueAfterColon();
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

std::string maskSecrets(std::string_view body) { return SecretMasker(body).Run(); }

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
