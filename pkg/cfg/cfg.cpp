// The local configuration file: its path and its YAML form.
#include "pkg/cfg/cfg.h"

#include "pkg/files/files.h"
#include "pkg/json/json.h"
#include "pkg/yaml/yaml.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace kelv::cfg {
namespace {

namespace fs = std::filesystem;

// A failure of pkg/files in the words of this package: "<op> <path>: <reason>", the reason
// in lower case as the rest of the texts are ("open P: no such file or directory").
Err lowerCase(Err err) {
  auto failed = std::dynamic_pointer_cast<const files::PathError>(err);
  if (!failed) return err;
  std::string reason = std::strerror(failed->Errno());
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(reason[0]));
  return NewError(failed->Op() + " " + failed->Path() + ": " + reason);
}

struct Text {
  std::string text;
  Err err;
};

// A scalar's text: strings as they are, null as empty, booleans and numbers in the form
// they were most likely written in (8080, 1.5, true). Lists and mappings are refused.
Text scalarText(const json::JSONValue& value, const std::string& key, const std::string& path) {
  if (value.is_string()) return {value.get<std::string>(), nullptr};
  if (value.is_null()) return {"", nullptr};
  if (value.is_boolean()) return {value.get<bool>() ? "true" : "false", nullptr};
  if (value.is_number()) {
    double number = value.get<double>();
    if (std::trunc(number) == number && std::fabs(number) < 9007199254740992.0) {
      return {std::to_string(static_cast<long long>(number)), nullptr};
    }
    return {json::FormatNumber(number), nullptr};
  }
  return {"", NewError(path + ": the value of \"" + key + "\" is not a text")};
}

ReadResult parseConfig(const std::string& text, const std::string& path) {
  yaml::ParseResult parsed = yaml::Parse(text);
  // The reader's line and column mean little without the file they are in.
  if (parsed.err) return {{}, NewError(path + ": " + parsed.err->Text())};
  ReadResult result;
  if (parsed.value.is_null()) return result;  // an empty file holds no settings
  if (!parsed.value.is_object()) {
    return {{}, NewError(path + ": the configuration is not a YAML mapping")};
  }
  struct Field {
    const char* key;
    std::string Config::*member;
  };
  for (const Field& field : {Field{"address", &Config::Address}, Field{"email", &Config::Email},
                             Field{"token", &Config::Token}}) {
    auto found = parsed.value.find(field.key);
    if (found == parsed.value.end()) continue;
    Text scalar = scalarText(*found, field.key, path);
    if (scalar.err) return {{}, scalar.err};
    result.config.*field.member = std::move(scalar.text);
  }
  return result;
}

}  // namespace

std::string GetPath(std::ostream& out) {
  // Several accounts side by side: each names its own file.
  const char* chosen = std::getenv("KELVORA_CONFIG");
  if (chosen != nullptr && *chosen != '\0') return chosen;
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    out << "$HOME is not defined\n";
    return ".kelvora/config";
  }
  return (fs::path(home) / ".kelvora" / "config").lexically_normal().string();
}

ReadResult ReadFile(const std::string& path) {
  files::ReadResult file = files::ReadFile(path, files::kSettingsFile);
  if (file.err) return {{}, lowerCase(file.err)};
  ReadResult result = parseConfig(file.bytes, path);
  if (result.err) return result;
  Bytes sealed = text::decodeBase64(result.config.Token);
  if (sealed.err) return {{}, sealed.err};
  Bytes token = decrypt(sealed.bytes);
  if (token.err) return {{}, token.err};
  result.config.Token = std::move(token.bytes);
  return result;
}

Err WriteFile(const std::string& path, const Config& config) {
  // Sealing comes first so that a bad sealing key leaves the disk untouched.
  Bytes sealed = encrypt(config.Token);
  if (sealed.err) return sealed.err;
  json::JSONValue document = json::JSONValue::object();
  document["address"] = config.Address;
  document["email"] = config.Email;
  document["token"] = text::encodeBase64(sealed.bytes);
  // The file holds the sealed token: private, whatever mode an old file had.
  return lowerCase(files::ReplaceFile(path, yaml::Emit(document),
                                      {.mode = 0600,
                                       .existing = files::ReplaceOptions::ExistingMode::Replace,
                                       .parents = files::ReplaceOptions::Parents::Made}));
}

}  // namespace kelv::cfg
