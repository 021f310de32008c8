#pragma once
// The footer of the certificates screen: "settings" at the left opens the settings page;
// "deactivate and exit" at the right runs the flow of deactivate_and_exit.h. `reload` is the
// certificates screen's load: after a refused deactivate-and-exit, here and on the settings page,
// and on going back from the settings page.

#include "app/app_tree.h"
#include "screens/deactivate_and_exit.h"
#include "widgets/kit.h"

namespace kelvaro::ui {

widgets::WidgetPtr DesktopFooter(AppContext& context, widgets::Surface& surface, ProcessEnd end,
                                 CertificadosReload reload);

}  // namespace kelvaro::ui
