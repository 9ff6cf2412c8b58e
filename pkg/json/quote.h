// Texts in double or back quotes, as "%q" and "%#q" print them.
#pragma once

#include <string>
#include <string_view>

namespace kelv::json {

// "%q": the text in double quotes with escapes: \" \\ \a \b \f \n \r \t \v; other
// bytes below 0x20 and 0x7f as \xNN; each byte of invalid UTF-8 as \xNN; other
// non-printable code points as \uXXXX or \UXXXXXXXX. Printable code points (letters,
// marks, numbers, punctuation, symbols, the ASCII space) stay as they are.
std::string Quote(std::string_view text);

// "%#q": the text in back quotes when it can be written so (no back quote, no control
// character other than tab, no DEL, no U+FEFF, valid UTF-8); otherwise as Quote.
std::string BackQuote(std::string_view text);

}  // namespace kelv::json
