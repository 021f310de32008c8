#pragma once
// Hexadecimal text of byte sequences (thumbprints, serial numbers, percent escapes). Platform-neutral.

#include <optional>
#include <string>
#include <string_view>

#include "core/encoding.h"

namespace kelvaro {

// The value of one hexadecimal digit of either case, or -1 for any other character.
int HexDigitValue(char c);

// Two digits a byte, in the order given, without separators.
std::string HexEncode(const std::uint8_t* data, size_t size, bool upperCase);
inline std::string HexEncode(const Bytes& data, bool upperCase) {
  return HexEncode(data.data(), data.size(), upperCase);
}

// Two digits a byte, either case; absent when the text has an odd length or a pair that is not
// hexadecimal. An empty text gives no bytes.
std::optional<Bytes> HexDecode(std::string_view text);

}  // namespace kelvaro
