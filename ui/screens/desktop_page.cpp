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

DesktopPage::DesktopPage(AppContext& context) : Container(nullptr, PageStyle()), context_(context) {
  content_ = std::make_shared<Slot>();
  content_->SetFlex(1);
  SetChild(std::make_shared<Column>(WidgetList{DesktopAppBar(context_), content_}, 0));
}

DesktopPage::~DesktopPage() {
  if (listening_) context_.locale().get().removeListener(language_listener_);
}

void DesktopPage::StartBuilding() {
  if (!listening_) {
    language_listener_ = context_.locale().get().addListener([this] { Rebuild(); });
    listening_ = true;
  }
  Rebuild();
}

}  // namespace kelvaro::ui
