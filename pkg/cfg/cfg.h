// The local configuration file: platform address, account email and the sealed API token.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "pkg/errors/errors.h"

namespace kelv::cfg {

// What the configuration file holds. Token is the API token in the clear; it is sealed
// only inside the file.
struct Config {
  std::string Address;
  std::string Email;
  std::string Token;
};

struct ReadResult {
  Config config;
  Err err;  // null on success
};

// $HOME/.kelvora/config; when the home directory is unknown, prints the platform's error
// text and a line break to `out` and returns ".kelvora/config".
std::string GetPath(std::ostream& out);

// Reads and unseals the configuration file at `path`.
ReadResult ReadFile(const std::string& path);

// Seals the token and writes the configuration to `path`, replacing any old file whole.
Err WriteFile(const std::string& path, const Config& config);

// Exposed for tests: when key is nullopt the sealing key of the installation is used.
struct Bytes {
  std::string bytes;
  Err err;  // null on success
};
Bytes encrypt(std::string_view plaintext, std::optional<std::string_view> key = std::nullopt);
Bytes decrypt(std::string_view sealed, std::optional<std::string_view> key = std::nullopt);

}  // namespace kelv::cfg
