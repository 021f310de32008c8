/*
 * Builds the certificates screen's footer: a settings button that pushes the page made by a
 * process-wide factory, and a deactivate-and-exit button that starts the confirmation flow. The
 * factory is set through SetSettingsPageFactory; while it is empty, a tap on settings is only
 * printed.
 */
#include "screens/desktop_footer.h"

#include <memory>

#include "runtime/diagnostic_print.h"
#include "screens/desktop_widgets.h"
#include "screens/settings_page_seam.h"

namespace kelvaro::ui {

using namespace widgets;

namespace {
SettingsPageFactory& Factory() {
  // A function-local static, so the factory exists on first use whatever the order of static
  // initialisation.
  static SettingsPageFactory factory;
  return factory;
}
}  // namespace

void SetSettingsPageFactory(SettingsPageFactory factory) { Factory() = std::move(factory); }
const SettingsPageFactory& GetSettingsPageFactory() { return Factory(); }

WidgetPtr DesktopFooter(AppContext& context, Surface& surface, ProcessEnd end, CertificadosReload reload) {
  TranslationRoot& t = context.translations();
  auto settings = DesktopTextButton(IconKind::kGear, t.tr("desktop.footer.settings"_tr), [&context, &surface, reload] {
    const auto& factory = GetSettingsPageFactory();
    if (!factory) {
      Print("[DesktopFooter] No settings page is available");
      return;
    }
    // The factory may give a null page, and then nothing is pushed.
    if (auto page = factory(context, surface, reload)) surface.PushPage(page);
  });
  auto exit = DesktopTextButton(IconKind::kPower, t.tr("desktop.footer.deactivateAndExit"_tr),
                                [&context, &surface, end, reload] {
                                  // The translator holds context by reference, so the context has
                                  // to outlive the flow started below.
                                  DialogContext dialog{surface, [&context](TranslationKey key) {
                                                         return context.translations().tr(key);
                                                       }};
                                  auto steps = [end] { return DeactivateAndExit(kFooterLines, end); };
                                  // Runs detached, so the tap handler returns while the dialogs
                                  // are still open.
                                  RunDetached(AskDeactivateAndExit(dialog, steps, reload), "[DesktopFooter]");
                                });
  // Made anew for another language: the focus stays on the button that had it.
  settings->SetFocusKey("footer.settings");
  exit->SetFocusKey("footer.deactivateAndExit");
  auto row = std::make_shared<Row>(WidgetList{settings, std::make_shared<Spacer>(), exit});
  // Index 1 is the Spacer; flex 1 lets it take the free width, which pushes the exit button to the
  // row's far end.
  row->children()[1]->SetFlex(1);
  row->SetCrossAlign(Align::kCenter);
  return row;
}

}  // namespace kelvaro::ui
