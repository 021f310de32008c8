#pragma once
// The text pieces of address parsing: UTF-8 in and out, the percent-encode sets that say which
// characters of each address part are escaped, and percent-decoding. Platform-neutral.

#include <string>
#include <string_view>

namespace kelvaro::browser {

// Each set holds the one before it in this list, plus characters of its own (the fragment set
// is the exception: it is the C0 set plus a few, apart from the query sets).
enum class PercentEncodeSet {
  kC0Control,     // C0 controls and everything above "~"
  kFragment,      // C0 + space " < > `
  kQuery,         // C0 + space " # < >
  kSpecialQuery,  // query + '  (http and https addresses)
  kPath,          // query + ? ^ ` { }
  kUserinfo,      // path + / : ; = @ [ \ ] |
};

bool InPercentEncodeSet(char32_t c, PercentEncodeSet set);

// Appends `c` as UTF-8, each byte escaped as "%XX" when `c` is in `set`.
void AppendPercentEncoded(std::string& out, char32_t c, PercentEncodeSet set);
void AppendPercentEncoded(std::string& out, std::u32string_view text, PercentEncodeSet set);

// "%XX" with two hexadecimal digits becomes its byte; any other "%" stays as it is.
std::string PercentDecode(std::string_view text);

// UTF-8 to code points; a byte that does not begin or continue a well-formed sequence becomes
// U+FFFD, as browsers decode addresses.
std::u32string DecodeUtf8(std::string_view bytes);
void AppendUtf8(std::string& out, char32_t c);
std::string EncodeUtf8(std::u32string_view text);

inline bool IsAsciiHexDigit(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline int HexValue(char32_t c) {
  return c <= '9' ? static_cast<int>(c - '0') : static_cast<int>((c | 0x20) - 'a' + 10);
}

}  // namespace kelvaro::browser
