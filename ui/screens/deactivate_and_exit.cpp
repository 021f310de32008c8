#include "screens/deactivate_and_exit.h"

#include <windows.h>

#include <chrono>
#include <exception>
#include <memory>
#include <vector>

#include "runtime/diagnostic_print.h"
#include "runtime/errors.h"
#include "runtime/time_limits.h"
#include "screens/screen_dialogs.h"
#include "services/app_prefs_manager.h"
#include "services/native_bridge_service.h"
#include "services/tray_service.h"
#include "services/veltra_qsn_web_authenticator.h"

namespace kelvaro::ui {

ProcessEnd ProcessEnd::Module() {
  return {[] { return TrayService::instance().dispose(); }, [](int code) { ExitProcess(static_cast<UINT>(code)); }};
}

namespace {

// The failures of the steps, each printed as it happens; the same text twice (both profiles'
// deactivations refused by the same store) is kept once.
class Failures {
 public:
  explicit Failures(const DeactivateAndExitLines& lines) : lines_(lines) {}

  void Add(const std::exception_ptr& failure) {
    const std::string text = AsUiError(failure).text();
    Print(lines_.failure + text);
    for (const std::string& seen : texts_) {
      if (seen == text) return;
    }
    texts_.push_back(text);
  }
  std::optional<std::string> Text() const {
    if (texts_.empty()) return std::nullopt;
    std::string all;
    for (const std::string& text : texts_) all += (all.empty() ? "" : "\n") + text;
    return all;
  }

 private:
  DeactivateAndExitLines lines_;
  std::vector<std::string> texts_;
};

Task<void> Deactivate(TipoCertificado tipo, Failures& failures) {
  std::exception_ptr failure;
  try {
    VeltraQsnWebAuthenticator authenticator;
    co_await authenticator.desactivarCertificado(tipo);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) failures.Add(failure);
}

// The dialog's action, which gives nothing: what failed is kept for after the dialog.
Task<void> KeepFailure(DeactivateAndExitAction action, std::shared_ptr<std::optional<std::string>> failed) {
  Task<std::optional<std::string>> running = action();
  *failed = co_await running;
}

}  // namespace

Task<std::optional<std::string>> DeactivateAndExit(DeactivateAndExitLines lines, ProcessEnd end) {
  const std::string tag = std::string(lines.tag) + " ";
  Failures failures(lines);
  Print(tag + "Desactivando el perfil ciudadano");
  co_await Deactivate(TipoCertificado::CIUDADANO, failures);
  Print(tag + "Desactivando el perfil profesional");
  co_await Deactivate(TipoCertificado::PROFESIONAL, failures);
  Print(tag + "Borrando las preferencias");
  std::exception_ptr failure;
  try {
    co_await AppPrefsManager::clearAll();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) failures.Add(failure);
  if (auto failed = failures.Text()) co_return failed;

  Print(tag + "Esperando 500 ms");
  co_await Delay(std::chrono::milliseconds(500));
  Print(tag + "Cerrando la sesión OAuth");
  co_await NativeBridgeService::clearOAuthSession();
  Print(tag + "Quitando el icono de la bandeja");
  try {
    co_await end.dispose_tray();
  } catch (...) {
    // The sessions are gone already: an icon left behind goes with the process.
    Print(tag + DescribeError(std::current_exception()));
  }
  Print(tag + "Cerrando la aplicación");
  end.exit_process(0);
  co_return std::nullopt;
}

Task<void> AskDeactivateAndExit(DialogContext dialog, DeactivateAndExitAction action, CertificadosReload reload) {
  auto failed = std::make_shared<std::optional<std::string>>();
  // Made in a statement of its own: GCC 12 destroys the captures of a lambda inside a co_await
  // twice.
  auto steps = [action, failed] { return KeepFailure(action, failed); };
  Task<void> shown = DialogsService::instance().mostrarDialog(
      dialog.tr("dialogs.deactivateAndExit"_tr), dialog.tr("dialogs.confirmDeactivate"_tr),
      dialog.tr("dialogs.deactivateAndExit"_tr), dialog, steps);
  co_await shown;
  // Cancelled, or everything went: nothing more to say.
  if (!*failed) co_return;
  ShowMessageDialog(dialog.surface, widgets::IconKind::kError, dialog.tr("dialogs.deactivateAndExitError.title"_tr),
                    dialog.tr("dialogs.deactivateAndExitError.message"_tr) + "\n\n" + **failed,
                    dialog.tr("app.generic.accept"_tr));
  if (reload) co_await reload();
}

}  // namespace kelvaro::ui
