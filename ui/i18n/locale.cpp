/*
 * Builds a locale's tag and maps a language code to a locale or a window title; only the exact
 * code "eu" selects Basque.
 */
#include "i18n/locale.h"

#include <array>

namespace kelvaro::ui {
namespace {

// Spanish first, then Basque.
constexpr std::array<Locale, 2> kSupported{kSpanish, kBasque};

}  // namespace

std::string Locale::Tag() const {
  std::string tag(language);
  tag += '-';
  tag += country;
  return tag;
}

std::span<const Locale> SupportedLocales() { return kSupported; }

Locale LocaleForLanguage(std::string_view language) { return language == kBasque.language ? kBasque : kSpanish; }

std::string_view WindowTitleForLanguage(std::string_view language) {
  return language == kBasque.language ? "Kelvarua" : "Kelvaro";
}

}  // namespace kelvaro::ui
