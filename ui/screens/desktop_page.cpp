/*
 * DesktopPage is a container whose child is a column holding the top bar's slot over a content
 * slot that takes the remaining height. StartBuilding fills the content through the subclass's
 * Rebuild and subscribes once to the locale, so that a language change replaces the bar and
 * rebuilds the content.
 */
#include "screens/desktop_page.h"

#include "screens/desktop_widgets.h"

namespace kelvaro::ui {

using namespace widgets;

namespace {

BoxStyle PageStyle() {
  BoxStyle style;
  style.background = colors::kBackground;
  return style;
}

}  // namespace

DesktopPage::DesktopPage(AppContext& context, std::function<void()> after_back)
    : Container(nullptr, PageStyle()), context_(context), after_back_(std::move(after_back)) {
  bar_ = std::make_shared<Slot>(DesktopAppBar(context_, after_back_));
  content_ = std::make_shared<Slot>();
  content_->SetFlex(1);
  SetChild(std::make_shared<Column>(WidgetList{bar_, content_}, 0));
}

DesktopPage::~DesktopPage() {
  // The listener is removed only when StartBuilding registered one.
  if (listening_) context_.locale().get().removeListener(language_listener_);
}

void DesktopPage::StartBuilding() {
  // Calling StartBuilding again only rebuilds, without a second subscription.
  if (!listening_) {
    language_listener_ = context_.locale().get().addListener([this] {
      bar_->SetChild(DesktopAppBar(context_, after_back_));  // its back button's label
      Rebuild();
    });
    listening_ = true;
  }
  Rebuild();
}

}  // namespace kelvaro::ui
