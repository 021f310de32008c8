#pragma once
// The two languages the user interface speaks, and what follows from a language code alone:
// the locale it is shown in and the main window's title. A code other than the two known ones
// (the installer's hand-over stores whatever text it finds) is shown in Spanish.

#include <span>
#include <string>
#include <string_view>

namespace kelvaro::ui {

struct Locale {
  std::string_view language;  // "es", "eu"
  std::string_view country;   // "ES", "EU"

  // "es-ES", "eu-EU": also the name of the locale's translation table.
  std::string Tag() const;
  bool operator==(const Locale&) const = default;
};

inline constexpr Locale kSpanish{"es", "ES"};
inline constexpr Locale kBasque{"eu", "EU"};
// What a key missing from the current table is looked up in.
inline constexpr Locale kFallbackLocale = kSpanish;

// Spanish first, then Basque: the order the language selectors list them in.
std::span<const Locale> SupportedLocales();

// Basque only for exactly "eu", Spanish for everything else.
Locale LocaleForLanguage(std::string_view language);

// "Kelvarua" for "eu", "Kelvaro" for every other code. A second start of the program finds the
// first window by either title, so these two must stay as they are.
std::string_view WindowTitleForLanguage(std::string_view language);

}  // namespace kelvaro::ui
