#include "pkg/client/secretMask.h"

#include <cctype>
#include <cstdio>

namespace kelv::client {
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

}  // namespace

std::string maskSecrets(std::string_view body) { return SecretMasker(body).Run(); }

}  // namespace kelv::client
