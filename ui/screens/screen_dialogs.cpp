/*
 * ShowMessageDialog builds a card holding a coloured icon with the title, the text, and one
 * right-aligned button. It returns the id the surface assigned, which the button also uses to
 * close its own dialog.
 */
#include "screens/screen_dialogs.h"

#include <memory>

namespace kelvaro::ui {

using namespace widgets;

namespace {

BoxStyle DialogStyle() {
  BoxStyle style = Container::CardStyle();
  style.padding = {24, 24, 24, 24};
  // The card is 24 pixels of padding on each side and at most 420 wide.
  style.max_width = 420;
  return style;
}

WidgetPtr Heading(IconKind icon, Color color, const std::string& title) {
  auto row = std::make_shared<Row>(WidgetList{std::make_shared<Icon>(icon, 28, color),
                                              std::make_shared<Text>(title, styles::Heading())},
                                   12);
  row->SetCrossAlign(Align::kCenter);
  return row;
}

WidgetPtr ButtonRow(WidgetList buttons) {
  auto spacer = std::make_shared<Spacer>();
  spacer->SetFlex(1);
  // A flexible spacer first pushes the buttons to the right end of the row.
  buttons.insert(buttons.begin(), spacer);
  return std::make_shared<Row>(std::move(buttons), 12);
}

}  // namespace

DialogId ShowMessageDialog(Surface& surface, IconKind icon, const std::string& title, const std::string& text,
                           const std::string& button_label, std::function<void()> on_button) {
  // Filled in after ShowDialog returns, which always happens before the button can be pressed.
  auto id = std::make_shared<DialogId>(0);
  Surface* const shown_on = &surface;
  auto button = std::make_shared<Button>(button_label, [shown_on, id, on_button] {
    shown_on->CloseDialog(*id);
    if (on_button) on_button();
  });
  // Only the check icon takes the success colour, and every other icon takes the error colour.
  const Color color = icon == IconKind::kCheck ? colors::kSuccess : colors::kError;
  auto content = std::make_shared<Container>(
      std::make_shared<Column>(WidgetList{Heading(icon, color, title), std::make_shared<Text>(text), ButtonRow({button})},
                               16),
      DialogStyle());
  // Its one button has the focus, and Escape presses it as a message box's only button.
  DialogOptions options{false, nullptr};
  options.initial_focus = button;
  options.cancel = button;
  *id = surface.ShowDialog(content, options);
  return *id;
}

}  // namespace kelvaro::ui
