#pragma once
// Conversions between the text and byte forms the native code meets: Base64 and bytes,
// UTF-8 (used everywhere inside the native code) and UTF-16 (at the Windows interfaces), and
// text as HTML carries it.
// None of them fails loudly: a failure gives an empty result. All are pure and thread-safe.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaro {

using Bytes = std::vector<std::uint8_t>;

// Standard Base64 (RFC 4648, section 4) with "=" padding and no line breaks.
std::string Base64Encode(const Bytes& data);

// Lenient decoding: reading stops for good at the first "=" or character outside the standard
// alphabet; an unfinished last group of k characters gives k - 1 bytes.
Bytes Base64Decode(std::string_view text);

// Ill-formed input is not refused: Windows puts U+FFFD in place of each bad sequence.
std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);

// Appends the UTF-8 form of one code point; NUL, surrogates and values above U+10FFFF become
// U+FFFD. Pure, for the code that builds UTF-8 text itself (character references, UTF-16 halves).
void AppendUtf8(std::string& out, unsigned long code_point);

// "&", "<", ">", '"' and "'" as character references, so that text put into HTML (an element or
// an attribute value) is read back as the same text.
std::string HtmlEscape(std::string_view text);

}  // namespace kelvaro
