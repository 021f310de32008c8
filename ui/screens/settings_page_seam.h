#pragma once
// Where the settings page comes from: the footer's "settings" opens, as a new page, what the
// settings screen's maker builds, given the certificates screen's load for going back and for its
// deactivate-and-exit.
// Until one is registered the button only prints.

#include <functional>

#include "app/app_tree.h"
#include "screens/deactivate_and_exit.h"
#include "widgets/kit.h"

namespace kelvaro::ui {

using SettingsPageFactory =
    std::function<widgets::WidgetPtr(AppContext& context, widgets::Surface& surface, CertificadosReload reload)>;

void SetSettingsPageFactory(SettingsPageFactory factory);
const SettingsPageFactory& GetSettingsPageFactory();

}  // namespace kelvaro::ui
