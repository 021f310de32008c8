#include "core/log_text.h"

#include <type_traits>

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

}  // namespace

std::string PrintableForLog(std::string_view text) { return Printable(text); }
std::string PrintableForLog(std::wstring_view text) { return Printable(text); }

}  // namespace kelvaro
