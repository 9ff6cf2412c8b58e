// Standard padded base64.
#include "pkg/text/base64.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace kelv::text {
namespace {

// Cannot clash with a decoded value, as those end at 63.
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

// Has an entry for every byte value, so lookups need no bounds check. '=' is not in the alphabet
// and maps to kInvalid, which is how the decoder's inner loop stops at padding.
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
  // Whatever follows the padding is the fault: in "Zg==Zg==" next is 4, short of the length 8.
  return next < text.size() ? next : std::string_view::npos;
}

}  // namespace

std::string encodeBase64(std::string_view bytes) {
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups: 4 bytes give 4 * (6 / 3) = 8 characters.
  out.reserve(4 * ((bytes.size() + 2) / 3));
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    const std::size_t left = std::min<std::size_t>(bytes.size() - at, 3);
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      // Missing bytes count as zero, which keeps the group 24 bits wide.
      const std::uint32_t byte = i < left ? static_cast<unsigned char>(bytes[at + i]) : 0;
      group = group << 8 | byte;
    }
    for (std::size_t i = 0; i < 4; ++i) {
      // n bytes fill n + 1 characters. For "f" the group is 0x660000, giving 25 'Z' and 32 'g',
      // then "==".
      out += i <= left ? alphabet[group >> (18 - 6 * i) & 0x3f] : '=';
    }
  }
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
      // Reached only if no padding came first; "Zg=" stops at its '=' and is judged by
      // paddingFault.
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
    // One character carries just 6 bits, less than a byte, so padding needs at least two before
    // it.
    if (text[at] != '=' || used < 2) return illegalAt(at);
    if (std::size_t fault = paddingFault(text, start, used); fault != std::string_view::npos) {
      return illegalAt(fault);
    }
    // Moves the data up to the top of the 24 bits: "Zg==" has 0x660, shifted by 12 to 0x660000,
    // whose top byte is 'f'.
    group <<= 6 * (4 - used);
    out.push_back(static_cast<char>(group >> 16));
    if (used == 3) out.push_back(static_cast<char>(group >> 8 & 0xff));
    // paddingFault has made sure that nothing follows.
    break;
  }
  return {std::move(out), nullptr};
}

}  // namespace kelv::text
