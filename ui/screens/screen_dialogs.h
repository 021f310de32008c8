#pragma once
// The two dialogs these pages show, over the widget kit's modal dialogs: a message with an icon,
// a title, a text and one button; and a confirmation whose confirmed action runs with the dialog
// busy (no cancel, the confirm button disabled with a progress indicator) and closes it after.

#include <functional>
#include <string>

#include "runtime/task.h"
#include "widgets/kit.h"

namespace kelvaro::ui {

// `on_button` runs after the dialog has closed. A tap outside does not close it.
widgets::DialogId ShowMessageDialog(widgets::Surface& surface, widgets::IconKind icon, const std::string& title,
                                    const std::string& text, const std::string& button_label,
                                    std::function<void()> on_button = nullptr);

struct ConfirmDialogTexts {
  std::string title, message, cancel_label, confirm_label;
};
// Cancel, or a tap outside before confirming, closes it. The action is awaited, then the dialog
// closes when it is still shown.
widgets::DialogId ShowConfirmDialog(widgets::Surface& surface, const ConfirmDialogTexts& texts,
                                    std::function<Task<void>()> action);

}  // namespace kelvaro::ui
