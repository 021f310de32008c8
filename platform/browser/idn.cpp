#include "browser/idn.h"

#include <windows.h>

#include "core/encoding.h"

namespace kelvaro::browser {

// Taken from kernel32, which carries it on every Windows the program runs on, rather than from
// normaliz.dll, its older home.
std::optional<std::string> SystemIdnToAscii(std::string_view utf8) {
  const std::wstring wide = Utf8ToWide(std::string(utf8));
  if (wide.empty()) return std::nullopt;
  // Without IDN_USE_STD3_ASCII_RULES: addresses allow more ASCII in a label than DNS host names
  // do, and refuse what they must themselves afterwards. Unassigned characters stay refused, as
  // IDNA processing has them.
  const int size = IdnToAscii(0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0);
  if (size <= 0) return std::nullopt;
  std::wstring ascii(static_cast<size_t>(size), L'\0');
  if (IdnToAscii(0, wide.c_str(), static_cast<int>(wide.size()), ascii.data(), size) != size) {
    return std::nullopt;
  }
  std::string out;
  for (const wchar_t c : ascii) {
    if (c > 0x7F) return std::nullopt;
    out += static_cast<char>(c);
  }
  return out;
}

}  // namespace kelvaro::browser
