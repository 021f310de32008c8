/*
 * Loads every supported locale's table and answers texts from the current locale, then from the
 * fallback, then as the key itself.
 */
#include "i18n/translations.h"

namespace kelvaro::ui {

bool Translations::Load(std::string_view asset_folder, std::string* error) {
  // Cleared first, so a second Load replaces the tables instead of adding duplicates.
  tables_.clear();
  std::string failures;
  for (const Locale& locale : SupportedLocales()) {
    std::string reason;
    if (auto table = LoadTranslationTable(asset_folder, locale, &reason)) {
      tables_.push_back({locale, std::move(*table)});
    } else {
      if (!failures.empty()) failures += '\n';
      failures += reason;
    }
  }
  if (error) *error = failures;
  return failures.empty();
}

std::string Translations::Translate(TranslationKey key) const {
  // Example: in Basque, with "app.title" only in the Spanish table, the Spanish text is returned.
  // In Spanish the same table is simply asked twice.
  for (const Locale& locale : {locale_, kFallbackLocale}) {
    if (const TranslationTable* table = Table(locale)) {
      if (const std::string* text = table->Find(key.text())) return *text;
    }
  }
  return std::string(key.text());
}

const TranslationTable* Translations::Table(const Locale& locale) const {
  for (const Loaded& loaded : tables_) {
    if (loaded.locale == locale) return &loaded.table;
  }
  return nullptr;
}

}  // namespace kelvaro::ui
