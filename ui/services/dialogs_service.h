#pragma once
// The shared confirmation dialog: a help icon, the title in bold, the message, "cancel" and a
// confirm button. Confirming makes the dialog busy (cancel gone, confirm disabled with a small
// progress indicator instead of its label) while the action runs; the dialog closes after the
// action, whether it failed or not (the action handles its own failures). Loop thread only.

#include <functional>
#include <memory>
#include <string>

#include "i18n/translation_key.h"
#include "runtime/task.h"
#include "widgets/kit.h"

namespace kelvaro::ui {

// The calling screen's surface and its translations.
struct DialogContext {
  widgets::Surface& surface;
  std::function<std::string(TranslationKey)> tr;
};

// One shown dialog, for the screens' tests: its buttons and whether it is busy.
struct ShownDialog {
  widgets::DialogId id = 0;
  std::shared_ptr<widgets::Button> cancel;
  std::shared_ptr<widgets::Button> confirm;
  bool busy = false;
};

class DialogsService {
 public:
  static DialogsService& instance();

  // Completes once the dialog has closed, whichever way.
  Task<void> mostrarDialog(std::string title, std::string message, std::string confirmLabel, DialogContext context,
                           std::function<Task<void>()> action);

  // The dialog shown last while it is open, else null.
  const std::shared_ptr<ShownDialog>& current() const { return current_; }

 private:
  DialogsService() = default;
  std::shared_ptr<ShownDialog> current_;
};

// The dialogs' common parts: the help icon over the bold title (and message, when not empty),
// and the buttons in a row at the end.
widgets::WidgetPtr ConfirmationDialogContent(const std::string& title, const std::string& message,
                                             widgets::WidgetList buttons);

}  // namespace kelvaro::ui
