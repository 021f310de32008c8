#pragma once
// The small shared elements of the desktop screens: the flat text button, the top bar with its
// back button, the welcome banner and the deactivation confirmation.

#include <functional>
#include <memory>
#include <string>

#include "app/app_tree.h"
#include "app/language_selector.h"
#include "services/dialogs_service.h"
#include "widgets/kit.h"

namespace kelvaro::ui {

// A flat button: a 16-pixel icon and the label in the accent colour.
std::shared_ptr<widgets::Button> DesktopTextButton(widgets::IconKind icon, const std::string& label,
                                                   std::function<void()> onPressed);

// A white bar 56 logical pixels high without shadow; its only element, at the left, is a back
// button that closes the page the bar is shown on, then runs `after_back` (when given). The page
// is gone by then: `after_back` must not reach into it.
widgets::WidgetPtr DesktopAppBar(AppContext& context, std::function<void()> after_back = {});

// A selector's languages as a dropdown showing the current one; choosing one hands the selector's
// task to `run`.
std::shared_ptr<widgets::Dropdown> LanguageDropdown(std::shared_ptr<LanguageSelector> selector,
                                                    std::function<void(const Task<void>&)> run);

// The compact language selector at the top left, the logo, the heading "installation complete",
// the subtitle and the tray message; at most 800 logical pixels wide, centred. No close button.
widgets::WidgetPtr WelcomeBanner(AppContext& context);

// The deactivation confirmation: a help icon, the title, "cancel" (closes without an answer)
// and the confirm action. The task gives true only when onConfirm closed it with true.
struct AlertDialogDesactivarCertificado {
  static Task<bool> show(DialogContext context);
};

}  // namespace kelvaro::ui
