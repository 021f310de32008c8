#include "widgets/dialog_controller.h"

#include "widgets/button.h"
#include "widgets/surface.h"

namespace kelvaro::widgets {

void DialogController::Opened() {
  LayerStack::Dialog* dialog = surface_.layers().top_dialog();
  // Busy, nothing takes input: the focus stays with the field under the overlay.
  if (!dialog || surface_.layers().busy()) return;
  surface_.focus().FocusFirstIn(dialog->layer.view.get(), dialog->options.initial_focus, FocusReason::kOpen);
}

bool DialogController::PressCancel() {
  LayerStack::Dialog* dialog = surface_.layers().top_dialog();
  if (!dialog) return false;
  // Held while it runs: the cancel closes the dialog that owns it.
  const std::shared_ptr<Button> cancel = dialog->options.cancel.lock();
  if (!cancel || !surface_.focus().Shown(cancel.get()) || !cancel->enabled()) return false;
  cancel->Activate();
  return true;
}

bool DialogController::DismissOnOutsidePress() {
  LayerStack::Dialog* dialog = surface_.layers().top_dialog();
  if (!dialog || !dialog->options.dismissible) return false;
  auto dismissed = std::move(dialog->options.on_dismissed);
  surface_.CloseDialog(dialog->id);
  if (dismissed) dismissed();
  return true;
}

}  // namespace kelvaro::widgets
