// The sealing key of an installation and its decoding; shared by the sealing code and tests.
#pragma once

#include <string>
#include <string_view>

#include "pkg/cfg/cfg.h"

namespace kelv::cfg {

// The environment variable that overrides the build's key for an installation.
inline constexpr const char* kSealingKeyVariable = "KELVORA_TOKEN_SEALING_KEY";

// The key the build was configured with: 64 hexadecimal characters.
std::string_view buildSealingKey();

// The hexadecimal key in use: the value of KELVORA_TOKEN_SEALING_KEY when that is set and
// not empty, else the build's key.
std::string sealingKeyText();

// Decodes hexadecimal text (either case). The key is a secret, so the failures never quote
// the text: "encoding/hex: odd length hex string" or
// "encoding/hex: invalid byte at offset N".
Bytes decodeHex(std::string_view text);

}  // namespace kelv::cfg
