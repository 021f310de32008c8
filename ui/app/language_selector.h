#pragma once
// What the two language selectors do (their drawing comes with the widget kit): the compact one
// of the welcome banner and the one of the settings page both show the language title and a
// drop-down of Spanish then Basque, with the current language selected; choosing an entry
// changes the language through the LocaleProvider (the current one changes nothing).

#include <string>
#include <vector>

#include "app/app_tree.h"
#include "runtime/task.h"

namespace kelvaro::ui {

struct LanguageOption {
  std::string code;   // "es", "eu"
  std::string label;  // in the current language
  bool operator==(const LanguageOption&) const = default;
};

class LanguageSelector {
 public:
  // kCompact: the welcome banner's selector; kSettings: the settings page's.
  enum class Style { kCompact, kSettings };

  LanguageSelector(Style style, AppContext& context) : style_(style), context_(context) {}

  // "ajustes.settings.language.title", followed by ":" in the compact selector.
  std::string label() const;
  std::vector<LanguageOption> options() const;
  // The LocaleProvider's language (made on first use).
  std::string selected() const;
  Task<void> choose(std::string code);

 private:
  Style style_;
  AppContext& context_;
};

}  // namespace kelvaro::ui
