// The shortest decimal digits of a double, laid out with or without an exponent.
#include "pkg/json/digits.h"

#include <charconv>
#include <string_view>

namespace kelv::json::internal {
namespace {

// The shortest digits of a finite number and their decimal exponent: x = d.ddd * 10^exponent.
struct Digits {
  bool negative;
  std::string digits;
  int exponent;
};

Digits shortestDigits(double number) {
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  Digits digits{text[0] == '-', "", 0};
  const std::size_t e = text.find('e');
  for (char c : text.substr(0, e)) {
    if (c >= '0' && c <= '9') digits.digits += c;
  }
  const std::size_t exponentStart = e + 1 + (text[e + 1] == '+' ? 1 : 0);
  std::from_chars(text.data() + exponentStart, text.data() + text.size(), digits.exponent);
  return digits;
}

}  // namespace

int DecimalExponent(double number) { return shortestDigits(number).exponent; }

void AppendExponentForm(std::string& out, double number) {
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific);
  out.append(buffer, result.ptr);
}

// Laid out from the shortest digits by hand: to_chars in fixed form would give the exact
// binary value of a large number.
void AppendPositionalForm(std::string& out, double number) {
  const Digits d = shortestDigits(number);
  if (d.negative) out += '-';
  const int count = static_cast<int>(d.digits.size());
  if (d.exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
    out += d.digits;
  } else if (d.exponent + 1 >= count) {
    out += d.digits;
    out.append(static_cast<std::size_t>(d.exponent + 1 - count), '0');
  } else {
    out.append(d.digits, 0, static_cast<std::size_t>(d.exponent + 1));
    out += '.';
    out.append(d.digits, static_cast<std::size_t>(d.exponent + 1));
  }
}

}  // namespace kelv::json::internal
