#pragma once
// The dialogs' keyboard policy: a dialog opens with the focus on its initial control (a
// confirmation whose action ends a session, removes something or quits names its cancel; a
// message its one button), else on its first control; Enter is the focused button's own key (a
// dialog has no default button that Enter reaches from elsewhere); Escape presses the dialog's
// cancel while it is shown and enabled; a tap outside a dismissible dialog closes it. What had the
// focus before gets it back when the dialog closes (the layer stack kept it).

#include <cstdint>
#include <functional>
#include <memory>

#include "widgets/widget.h"

namespace kelvaro::widgets {

using DialogId = std::uint64_t;

class Button;
class Surface;

struct DialogOptions {
  // A tap outside the dialog closes it (and calls on_dismissed).
  bool dismissible = true;
  std::function<void()> on_dismissed;
  // The control that takes the focus when the dialog opens; without one, the dialog's first
  // control.
  std::weak_ptr<Widget> initial_focus = {};
  // The button that Escape presses, while it is shown and enabled (the dialog's cancel); without
  // one, Escape does nothing to the dialog.
  std::weak_ptr<Button> cancel = {};
};

class DialogController {
 public:
  explicit DialogController(Surface& surface) : surface_(surface) {}

  // The top dialog just opened: it takes the focus.
  void Opened();
  // Escape: presses the top dialog's cancel; false when there is none to press.
  bool PressCancel();
  // A press outside the top dialog: closes it when it is dismissible. False when it stays.
  bool DismissOnOutsidePress();

 private:
  Surface& surface_;
};

}  // namespace kelvaro::widgets
