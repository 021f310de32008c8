#pragma once
// The settings page's state and rules, apart from its drawing: the two profile switches (one
// profile always stays shown), the summaries of both profiles, unlinking with its error reporting,
// and deactivate-and-exit (deactivate_and_exit.h). The page tells its drawing
// through the callbacks of AjustesView. Loop thread only.
//
// Operations that wait check, after every wait, that the page still exists (the state may be
// destroyed while they wait: the user went back); they then stop without touching it.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app_tree.h"
#include "i18n/translation_key.h"
#include "models/certificado.h"
#include "reporting/reporting_client.h"
#include "runtime/errors.h"
#include "runtime/task.h"
#include "services/veltra_qsn_web_authenticator.h"

namespace kelvaro::ui {

// What the state asks of its page.
struct AjustesView {
  std::function<void()> changed;                         // draw the state again
  std::function<void(const std::string&)> notice;        // a notice at the bottom
  // The unlink error dialog: title and text, one accept button.
  std::function<void(const std::string&, const std::string&)> error_dialog;
};

class AjustesState {
 public:
  // Ends the process; the real one never returns.
  using ProcessExit = std::function<void(int exit_code)>;
  // Deletes a profile's user record (AppPrefsManager's clearProfesionalUser or clearCiudadanoUser).
  using ClearUser = std::function<Task<void>(bool isProfessional)>;

  // `reporting`: where unlinking failures go (none: they are only printed). Null functions are
  // the real ones.
  AjustesState(AppContext& context, AjustesView view, reporting::ReportingClient* reporting,
               ProcessExit exit = nullptr, ClearUser clear_user = nullptr);
  ~AjustesState();
  AjustesState(const AjustesState&) = delete;
  AjustesState& operator=(const AjustesState&) = delete;

  bool loading() const { return loading_; }
  bool isPerfilCiudadanoActivo() const { return isPerfilCiudadanoActivo_; }
  bool isPerfilProfesionalActivo() const { return isPerfilProfesionalActivo_; }
  const std::optional<Certificado>& ciudadano() const { return ciudadano_; }
  const std::optional<Certificado>& profesional() const { return profesional_; }
  // "v.<version> ", empty until read.
  const std::string& versionText() const { return version_text_; }

  // The switches, then both summaries, then loading ends.
  Task<void> cargarDatosIniciales();
  // After the first frame: the settings window size and the version text.
  void afterFirstFrame();

  Task<void> _updateSwitchDni(bool value);
  Task<void> _updateSwitchProfesional(bool value);

  Task<void> _desvincularCiudadano();
  Task<void> _desvincularProfesional();
  Task<void> _desvincular(TranslationKey messageKey, bool isProfessional);
  void _mostrarErrorDesvinculacion(const UiError& error);
  void _reportarFalloDesvinculacion(const UiError& error, bool isProfessional, bool soloLocal = false);

  // The confirmed action of the deactivate-and-exit dialog (DeactivateAndExit): gives what failed
  // while the program keeps running.
  Task<std::optional<std::string>> desactivarYSalir();

 private:
  void Changed();
  // Whether turning a switch to `value` leaves a profile shown; the notice says so when not.
  bool _keepsAProfileShown(bool value, bool otherShown);

  AppContext& context_;
  AjustesView view_;
  reporting::ReportingClient* reporting_;
  ProcessExit exit_;
  ClearUser clear_user_;
  VeltraQsnWebAuthenticator authenticator_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  bool loading_ = true;
  bool isPerfilCiudadanoActivo_ = true;
  bool isPerfilProfesionalActivo_ = true;
  std::optional<Certificado> ciudadano_;
  std::optional<Certificado> profesional_;
  std::string version_text_;
};

}  // namespace kelvaro::ui
