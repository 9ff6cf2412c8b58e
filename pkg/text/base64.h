// Standard padded base64 (the alphabet A-Z a-z 0-9 + /, '=' padding): sealed tokens and
// the byte members of a kubeconfig.
#pragma once

#include <string>
#include <string_view>

#include "pkg/errors/errors.h"

namespace kelv::text {

// Bytes decoded, or the failure.
struct Bytes {
  std::string bytes;
  Err err;  // null on success
};

// The padded standard encoding of the bytes.
std::string encodeBase64(std::string_view bytes);

// Decodes padded standard base64 strictly: only alphabet characters, whole groups of
// four, '=' only as the padding of the last group. Unused low bits of the last group are
// ignored. Fails with "illegal base64 data at input byte N", N being the offset of the
// first character that cannot be right (for a truncated last group, the offset where the
// group starts; for missing padding, the length of the input).
Bytes decodeBase64(std::string_view text);

}  // namespace kelv::text
