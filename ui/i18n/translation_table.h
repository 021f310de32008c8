#pragma once
// One language's translation table: dotted keys to texts (UTF-8). On disk a table is a JSON
// object whose nested objects make the dotted keys ({"app": {"title": "..."}} holds "app.title");
// every leaf is a text.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "i18n/locale.h"

namespace kelvaro::ui {

class TranslationTable {
 public:
  // Empty on malformed JSON, a leaf that is not a text, or one key given twice (once nested,
  // once dotted); `error` then says which.
  static std::optional<TranslationTable> Parse(std::string_view json, std::string* error);

  // Null when the table lacks the key.
  const std::string* Find(std::string_view key) const;
  const std::map<std::string, std::string, std::less<>>& entries() const { return entries_; }

 private:
  std::map<std::string, std::string, std::less<>> entries_;
};

// Where a locale's table lies: the asset folder (the engine's, which holds "assets\..."), then
// "assets\translations\" and the locale's tag with ".json".
std::string TranslationTablePath(std::string_view asset_folder, const Locale& locale);

// Reads and parses the locale's table; empty with `error` set when it cannot be read or parsed.
std::optional<TranslationTable> LoadTranslationTable(std::string_view asset_folder, const Locale& locale,
                                                     std::string* error);

}  // namespace kelvaro::ui
