/*
 * Builds the language selectors' texts and choices from the context's translations. It reads and
 * changes the language through the LocaleProvider, which the first call to selected or choose
 * creates.
 */
#include "app/language_selector.h"

namespace kelvaro::ui {

std::string LanguageSelector::label() const {
  std::string title = context_.translations().tr("ajustes.settings.language.title"_tr);
  if (style_ == Style::kCompact) title += ":";
  return title;
}

std::vector<LanguageOption> LanguageSelector::options() const {
  const TranslationRoot& root = context_.translations();
  // Fixed order, Spanish then Basque; the labels are rebuilt on every call, in the current
  // language.
  return {{"es", root.tr("ajustes.settings.language.optionsDesc.es"_tr)},
          {"eu", root.tr("ajustes.settings.language.optionsDesc.eu"_tr)}};
}

std::string LanguageSelector::selected() const { return context_.locale().get().locale(); }

Task<void> LanguageSelector::choose(std::string code) {
  co_await context_.locale().get().setLocale(std::move(code), context_.translations());
}

}  // namespace kelvaro::ui
