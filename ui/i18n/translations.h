#pragma once
// The translations the screens read their texts from: every supported locale's table, loaded
// once, and the current locale. A key the current table lacks is looked up in the Spanish
// table, and shown as the key itself when that lacks it too, so a missing text is visible on
// screen instead of an empty label.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/locale.h"
#include "i18n/translation_key.h"
#include "i18n/translation_table.h"

namespace kelvaro::ui {

class Translations {
 public:
  // Starts in Spanish with no tables: every key shows as itself until Load.
  Translations() = default;

  // Reads the table of every supported locale from the asset folder (TranslationTablePath).
  // A table that cannot be read is left out and named in `error` (one line per table), and the
  // call answers false; the tables that could be read are used all the same.
  bool Load(std::string_view asset_folder, std::string* error);

  const Locale& locale() const { return locale_; }
  void SetLocale(const Locale& locale) { locale_ = locale; }

  std::string Translate(TranslationKey key) const;

  // Null for a locale whose table is not loaded.
  const TranslationTable* Table(const Locale& locale) const;

 private:
  struct Loaded {
    Locale locale;
    TranslationTable table;
  };

  Locale locale_ = kSpanish;
  std::vector<Loaded> tables_;
};

}  // namespace kelvaro::ui
