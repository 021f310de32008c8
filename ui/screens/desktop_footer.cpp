#include "screens/desktop_footer.h"

#include <windows.h>

#include <memory>

#include "runtime/diagnostic_print.h"
#include "runtime/errors.h"
#include "runtime/time_limits.h"
#include "screens/desktop_widgets.h"
#include "screens/settings_page_seam.h"
#include "services/app_prefs_manager.h"
#include "services/dialogs_service.h"
#include "services/native_bridge_service.h"
#include "services/tray_service.h"
#include "services/veltra_qsn_web_authenticator.h"

namespace kelvaro::ui {

using namespace widgets;

namespace {
SettingsPageFactory& Factory() {
  static SettingsPageFactory factory;
  return factory;
}
}  // namespace

void SetSettingsPageFactory(SettingsPageFactory factory) { Factory() = std::move(factory); }
const SettingsPageFactory& GetSettingsPageFactory() { return Factory(); }

ProcessEnd ProcessEnd::Module() {
  return {[] { return TrayService::instance().dispose(); }, [](int code) { ExitProcess(static_cast<UINT>(code)); }};
}

Task<void> DeactivateAndExitSteps() {
  std::exception_ptr failure;
  try {
    VeltraQsnWebAuthenticator authenticator;
    co_await authenticator.desactivarCertificado(TipoCertificado::CIUDADANO);
    co_await authenticator.desactivarCertificado(TipoCertificado::PROFESIONAL);
    co_await AppPrefsManager::clearAll();
    co_await Delay(std::chrono::milliseconds(500));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) Print("❌ [DesktopFooter] Error en desactivación: " + AsUiError(failure).text());
}

Task<void> ClearSessionAndExit(ProcessEnd end) {
  co_await NativeBridgeService::clearOAuthSession();
  std::exception_ptr failure;
  try {
    co_await end.dispose_tray();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) Print("[DesktopFooter] " + DescribeError(failure));
  Print("[DesktopFooter] Cerrando la aplicación");
  end.exit_process(0);
}

namespace {

Task<void> AskDeactivateAndExit(AppContext& context, Surface& surface, ProcessEnd end) {
  TranslationRoot& t = context.translations();
  auto confirmed = std::make_shared<bool>(false);
  // Made in a statement of its own: GCC 12 destroys the captures of a lambda inside a co_await
  // twice.
  auto steps = [confirmed] {
    *confirmed = true;
    return DeactivateAndExitSteps();
  };
  DialogContext dialog{surface, [&t](TranslationKey key) { return t.tr(key); }};
  Task<void> shown = DialogsService::instance().mostrarDialog(
      t.tr("dialogs.deactivateAndExit"_tr), t.tr("dialogs.confirmDeactivate"_tr), t.tr("dialogs.deactivateAndExit"_tr),
      dialog, steps);
  co_await shown;
  // Cancelled, or closed by a tap outside before confirming: the program goes on.
  if (*confirmed) co_await ClearSessionAndExit(std::move(end));
}

}  // namespace

WidgetPtr DesktopFooter(AppContext& context, Surface& surface, ProcessEnd end) {
  TranslationRoot& t = context.translations();
  auto settings = DesktopTextButton(IconKind::kGear, t.tr("desktop.footer.settings"_tr), [&context, &surface] {
    const auto& factory = GetSettingsPageFactory();
    if (!factory) {
      Print("[DesktopFooter] No settings page is available");
      return;
    }
    if (auto page = factory(context, surface)) surface.PushPage(page);
  });
  auto exit = DesktopTextButton(IconKind::kPower, t.tr("desktop.footer.deactivateAndExit"_tr),
                                [&context, &surface, end] {
                                  RunDetached(AskDeactivateAndExit(context, surface, end), "[DesktopFooter]");
                                });
  auto row = std::make_shared<Row>(WidgetList{settings, std::make_shared<Spacer>(), exit});
  row->children()[1]->SetFlex(1);
  row->SetCrossAlign(Align::kCenter);
  return row;
}

}  // namespace kelvaro::ui
