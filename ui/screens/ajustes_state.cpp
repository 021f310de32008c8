/*
 * Holds the settings page's data and actions. The constructor fills any unset exit or
 * record-clearing function with the real one. cargarDatosIniciales reads both switch preferences,
 * then the two certificate summaries. The switch and unlink operations change that data and tell
 * the page through the AjustesView callbacks. Each waiting operation first copies the shared
 * alive_ flag; the destructor sets it to false, so a coroutine that resumes after the page closed
 * sees false and stops before touching members. Unlink failures go through ReportUnlinkFailure,
 * which prints them and, when a client is set, sends a tagged error report.
 */
#include "screens/ajustes_state.h"

#include "app/error_reporting.h"
#include "runtime/diagnostic_print.h"
#include "screens/deactivate_and_exit.h"
#include "screens/diagnostic_events.h"
#include "screens/system_info.h"
#include "services/app_prefs_manager.h"
#include "services/window_service.h"

namespace kelvaro::ui {
namespace {

// Names the profile in printed messages and in the cert.type tag of reports.
const char* TypeName(bool isProfessional) { return isProfessional ? "profesional" : "ciudadano"; }

// Prints every failure, even with no client. soloLocal sets the failure.scope tag: "local" when
// only deleting the stored user record failed, "native" when the authenticator's unlink call
// failed.
void ReportUnlinkFailure(reporting::ReportingClient* client, const UiError& error, bool isProfessional,
                         bool soloLocal) {
  Print(std::string("[ajustes] Fallo al desvincular ") + TypeName(isProfessional) + ": " + error.ToString());
  if (client == nullptr) return;
  // A report that cannot be queued is dropped: the user already saw what matters.
  client->CaptureException(ExceptionInfoOf(error), reporting::Level::kError,
                           {{"flow", "desvincular"},
                            {"cert.type", TypeName(isProfessional)},
                            {"failure.scope", soloLocal ? "local" : "native"}});
}

}  // namespace

AjustesState::AjustesState(AppContext& context, AjustesView view, reporting::ReportingClient* reporting,
                           ProcessExit exit, ClearUser clear_user)
    : context_(context),
      view_(std::move(view)),
      reporting_(reporting),
      exit_(std::move(exit)),
      clear_user_(std::move(clear_user)) {
  // The default exit is read from ProcessEnd's module setup once, here; a function passed by the
  // caller is kept instead.
  if (!exit_) exit_ = ProcessEnd::Module().exit_process;
  if (!clear_user_) {
    // The default picks the record by the flag: true clears the professional user, false the
    // citizen user.
    clear_user_ = [](bool isProfessional) {
      return isProfessional ? AppPrefsManager::clearProfesionalUser() : AppPrefsManager::clearCiudadanoUser();
    };
  }
}

// The flag's bool is owned by a shared_ptr, so coroutines holding a copy can still read it after
// the state is destroyed; each of them sees false on resuming.
AjustesState::~AjustesState() { *alive_ = false; }

void AjustesState::Changed() {
  if (view_.changed) view_.changed();
}

Task<void> AjustesState::cargarDatosIniciales() {
  // A copy of the pointer rather than the member: after destruction the member is gone, but this
  // copy still holds the bool.
  const auto alive = alive_;
  isPerfilCiudadanoActivo_ = AppPrefsManager::isPerfilCiudadanoActivo();
  isPerfilProfesionalActivo_ = AppPrefsManager::isPerfilProfesionalActivo();
  auto ciudadano = co_await authenticator_.obtenerCertificadoCiudadano();
  // Checked before storing the result, since the state may have been destroyed during the query.
  if (!*alive) co_return;
  ciudadano_ = std::move(ciudadano);
  // An unexpected failure of the professional query leaves the page loading.
  auto profesional = co_await authenticator_.obtenerCertificadoProfesional();
  if (!*alive) co_return;
  profesional_ = std::move(profesional);
  // Loading ends only once both summaries have arrived; the switches were already set, without
  // waiting, before the first query.
  loading_ = false;
  Changed();
}

void AjustesState::afterFirstFrame() {
  RunDetached(WindowService::setWindowSize(), "ajustes");
  // The executable's own version resource: mapped already, read at once.
  if (const auto version = ReadApplicationVersion()) {
    // For a version string of 1.4.2 this gives "v.1.4.2 " with its trailing space; no version
    // resource leaves the text empty.
    version_text_ = "v." + version->version + " ";
    Changed();
  }
}

// Refuses only when both profiles would end up hidden. For example, turning the citizen switch off
// while the professional one is already off shows the notice and returns false.
bool AjustesState::_keepsAProfileShown(bool value, bool otherShown) {
  if (value || otherShown) return true;
  if (view_.notice) view_.notice(context_.translations().tr("ajustes.error.must_keep_one_profile"_tr));
  return false;
}

Task<void> AjustesState::_updateSwitchDni(bool value) {
  // The flag and the redraw come before the preference save, so the switch moves at once; after
  // the save nothing touches the state, so no alive check follows.
  if (!_keepsAProfileShown(value, isPerfilProfesionalActivo_)) co_return;
  isPerfilCiudadanoActivo_ = value;
  Changed();
  co_await AppPrefsManager::setPerfilCiudadanoActivo(value);
}

Task<void> AjustesState::_updateSwitchProfesional(bool value) {
  if (!_keepsAProfileShown(value, isPerfilCiudadanoActivo_)) co_return;
  isPerfilProfesionalActivo_ = value;
  Changed();
  co_await AppPrefsManager::setPerfilProfesionalActivio(value);
}

Task<void> AjustesState::_desvincularCiudadano() { return _desvincular("ajustes.actions.message_1"_tr, false); }

Task<void> AjustesState::_desvincularProfesional() { return _desvincular("ajustes.actions.message_2"_tr, true); }

Task<void> AjustesState::_desvincular(TranslationKey messageKey, bool isProfessional) {
  const auto alive = alive_;
  // The failure is reported, and the record deleted, even when the page is gone by then.
  reporting::ReportingClient* const reporting = reporting_;
  // Copied because the members, including the default clear_user_ lambda, would be destroyed if
  // the page closed while the unlink waits.
  const ClearUser clear_user = clear_user_;
  const TipoCertificado tipo = isProfessional ? TipoCertificado::PROFESIONAL : TipoCertificado::CIUDADANO;
  std::exception_ptr failure;
  // The exception is kept in failure and handled outside the catch block, since co_await cannot
  // appear inside a handler.
  try {
    co_await authenticator_.desvincularCertificado(tipo);
  } catch (...) {
    failure = std::current_exception();
  }
  // An authenticator failure stops here: the record is kept, the summary is unchanged, and only a
  // live page shows the dialog.
  if (failure) {
    const UiError error = AsUiError(failure);
    ReportUnlinkFailure(reporting, error, isProfessional, /*soloLocal=*/false);
    if (*alive) _mostrarErrorDesvinculacion(error);
    co_return;
  }

  try {
    co_await clear_user(isProfessional);
  } catch (...) {
    failure = std::current_exception();
  }
  // A failed record deletion is only reported; the summary is still cleared and the success notice
  // still shown, because the certificate itself was unlinked.
  if (failure) ReportUnlinkFailure(reporting, AsUiError(failure), isProfessional, /*soloLocal=*/true);
  if (!*alive) co_return;

  if (isProfessional) {
    profesional_.reset();
  } else {
    ciudadano_.reset();
  }
  Changed();
  if (view_.notice) view_.notice(context_.translations().tr(messageKey));
  LogDiagnosticEvent(isProfessional ? "desvincular_profesional" : "desvincular_ciudadano");
}

void AjustesState::_mostrarErrorDesvinculacion(const UiError& error) {
  const TranslationRoot& tr = context_.translations();
  // Without an error_dialog callback the failure shows nowhere on the page; it has already been
  // printed and reported.
  if (view_.error_dialog) {
    view_.error_dialog(tr.tr("ajustes.certificates.unlink_error_title"_tr),
                       tr.tr("ajustes.certificates.unlink_error_message"_tr) + "\n\n" + error.text());
  }
}

void AjustesState::_reportarFalloDesvinculacion(const UiError& error, bool isProfessional, bool soloLocal) {
  // Reads the member client, so unlike the copy in _desvincular it is only usable while the state
  // lives.
  ReportUnlinkFailure(reporting_, error, isProfessional, soloLocal);
}

Task<std::optional<std::string>> AjustesState::desactivarYSalir() {
  // The steps run whether or not the page still exists: the user confirmed the exit.
  ProcessEnd end = ProcessEnd::Module();
  // Only the exit function comes from this state; the other steps are ProcessEnd's module
  // defaults, and end is moved into the task, which then needs nothing from the state.
  end.exit_process = exit_;
  return DeactivateAndExit(kSettingsRowLines, std::move(end));
}

}  // namespace kelvaro::ui
