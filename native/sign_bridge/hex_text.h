#pragma once
// Hexadecimal numbers in the bridge's log lines ("0x" + digits, upper case, no padding).

#include <cstdint>
#include <cstdio>
#include <string>

namespace kelvaro::bridge {

inline std::string HexText(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(value));
  return text;
}

}  // namespace kelvaro::bridge
