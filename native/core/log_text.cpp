/*
 * Turns text from outside the process into log-safe text. PrintableForLog runs each code unit
 * through one template on its own. BodyForLog keeps a body unchanged only after a NUL scan and a
 * full UTF-8 check; otherwise it falls back to hexadecimal. Nothing is kept between calls.
 */
#include "core/log_text.h"

#include <type_traits>

#include "core/hex_text.h"

namespace kelvaro {
namespace {

template <typename Char>
std::string Printable(std::basic_string_view<Char> text) {
  std::string shown;
  shown.reserve(text.size());
  for (const Char c : text) {
    const auto unit = static_cast<unsigned long>(static_cast<std::make_unsigned_t<Char>>(c));
    shown += (unit >= 0x20 && unit < 0x7F) ? static_cast<char>(unit) : '?';
  }
  return shown;
}

// Well-formed UTF-8 as RFC 3629 has it: no overlong forms, no surrogates, nothing above
// U+10FFFF, no sequence cut off at the end.
bool IsUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = 1;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead < 0x80) {
      ++i;
      continue;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      // The narrowed second-byte ranges reject overlong forms (E0 followed by 80 to 9F) and
      // surrogates (ED followed by A0 to BF).
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      // F0 followed by 80 to 8F would be overlong, and F4 followed by 90 or above would lie beyond
      // U+10FFFF.
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // i is below the size here, so the subtraction cannot wrap; a sequence cut off at the end
    // fails.
    if (text.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto byte = static_cast<unsigned char>(text[i + k]);
      if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xBF)) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

std::string PrintableForLog(std::string_view text) { return Printable(text); }
std::string PrintableForLog(std::wstring_view text) { return Printable(text); }

std::string BodyForLog(std::string_view body) {
  // An empty body passes both tests and comes back empty, not as "[0 bytes, hex]".
  if (body.find('\0') == std::string_view::npos && IsUtf8(body)) return std::string(body);
  return "[" + std::to_string(body.size()) + " bytes, hex] " +
         HexEncode(reinterpret_cast<const std::uint8_t*>(body.data()), body.size(), true);
}

}  // namespace kelvaro
