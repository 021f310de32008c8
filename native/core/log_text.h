#pragma once
// Text from outside the process shown in a log line: printable ASCII stays, anything else
// (line breaks above all, which would let the sender write lines of its own) shows as "?".
// Platform-neutral.

#include <string>
#include <string_view>

namespace kelvaro {

std::string PrintableForLog(std::string_view text);
std::string PrintableForLog(std::wstring_view text);

// The body of a service's answer for a log line: as it came when it is UTF-8 text without NUL,
// else (a raw signature) its length and its bytes in upper-case hexadecimal, on one line:
// "[256 bytes, hex] 3A0F...". Either way the shared log stays text.
std::string BodyForLog(std::string_view body);

}  // namespace kelvaro
