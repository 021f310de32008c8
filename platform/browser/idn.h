#pragma once
// The system's conversion of an internationalised domain label to its ASCII (punycode) form,
// with the case mapping and normalisation of Unicode's IDNA processing that the system carries:
// tables too large to keep here.

#include <optional>
#include <string>
#include <string_view>

namespace kelvaro::browser {

// One label (or a run of labels joined by a Unicode full stop) in UTF-8; absent when the system
// refuses it (a character IDNA disallows, a broken sequence, a label too long). Windows keeps the
// characters that the older IDNA mapped away ("faß" is "xn--fa-hia", as browsers have it); Wine's
// conversion is that older one ("fass").
std::optional<std::string> SystemIdnToAscii(std::string_view utf8);

}  // namespace kelvaro::browser
