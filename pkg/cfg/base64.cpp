// Standard padded base64 for sealed tokens.
#include "pkg/cfg/base64.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>

namespace kelv::cfg {
namespace {

constexpr std::uint8_t kInvalid = 0xff;

constexpr std::array<std::uint8_t, 256> decodeTable() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kInvalid);
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kDecode = decodeTable();

Bytes illegalAt(std::size_t offset) {
  return {"", NewError("illegal base64 data at input byte " + std::to_string(offset))};
}

// Checks the padding of the group at `start` whose first `used` characters are data
// (two or three) and whose next character is '='; returns the offset of a fault or
// npos when the padding closes the input.
std::size_t paddingFault(std::string_view text, std::size_t start, std::size_t used) {
  std::size_t next = start + used + 1;
  if (used == 2) {
    if (next == text.size()) return text.size();  // "xx=" lacks its second '='
    if (text[next] != '=') return next;
    ++next;
  }
  return next < text.size() ? next : std::string_view::npos;
}

}  // namespace

std::string encodeBase64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  if (bytes.empty()) return out;
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

Bytes decodeBase64(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t start = 0; start < text.size(); start += 4) {
    std::uint32_t group = 0;
    std::size_t used = 0;
    for (; used < 4; ++used) {
      std::size_t at = start + used;
      if (at == text.size()) return illegalAt(start);  // a truncated last group
      std::uint8_t value = kDecode[static_cast<unsigned char>(text[at])];
      if (value == kInvalid) break;
      group = group << 6 | value;
    }
    if (used == 4) {
      out.push_back(static_cast<char>(group >> 16));
      out.push_back(static_cast<char>(group >> 8 & 0xff));
      out.push_back(static_cast<char>(group & 0xff));
      continue;
    }
    std::size_t at = start + used;
    if (text[at] != '=' || used < 2) return illegalAt(at);
    if (std::size_t fault = paddingFault(text, start, used); fault != std::string_view::npos) {
      return illegalAt(fault);
    }
    group <<= 6 * (4 - used);
    out.push_back(static_cast<char>(group >> 16));
    if (used == 3) out.push_back(static_cast<char>(group >> 8 & 0xff));
    break;
  }
  return {std::move(out), nullptr};
}

}  // namespace kelv::cfg
