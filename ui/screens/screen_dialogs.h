#pragma once
// The message dialog of the settings page and the problem report, over the widget kit's modal
// dialogs: an icon, a title, a text and one button. Their confirmations go through DialogsService.

#include <functional>
#include <string>

#include "widgets/kit.h"

namespace kelvaro::ui {

// `on_button` runs after the dialog has closed. A tap outside does not close it.
widgets::DialogId ShowMessageDialog(widgets::Surface& surface, widgets::IconKind icon, const std::string& title,
                                    const std::string& text, const std::string& button_label,
                                    std::function<void()> on_button = nullptr);

}  // namespace kelvaro::ui
