#pragma once
// What the settings page and the problem report have in common: the page background, the top bar
// with its back button over the page's content, texts by key, and the content built again when
// the language changes. `after_back` runs once the back button has closed the page.

#include <functional>
#include <memory>
#include <string>

#include "app/app_tree.h"
#include "i18n/translation_key.h"
#include "widgets/kit.h"

namespace kelvaro::ui {

class DesktopPage : public widgets::Container {
 public:
  ~DesktopPage() override;

 protected:
  explicit DesktopPage(AppContext& context, std::function<void()> after_back = {});

  std::string tr(TranslationKey key) const { return context_.translations().tr(key); }
  // Builds the content now, and again (with the top bar) whenever the language changes. Call it last in the
  // page's constructor.
  void StartBuilding();
  // Fills `content_`.
  virtual void Rebuild() = 0;

  AppContext& context_;
  std::shared_ptr<widgets::Slot> content_;

 private:
  std::function<void()> after_back_;
  std::shared_ptr<widgets::Slot> bar_;
  int language_listener_ = 0;
  bool listening_ = false;
};

}  // namespace kelvaro::ui
