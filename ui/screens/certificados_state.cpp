/*
 * Drives the certificates screen. create registers a handler on the authenticator channel, reads
 * the visibility and banner preferences, starts the first load detached and starts the periodic
 * renewal timer. _cargarDatosIniciales is the only place that fills the summaries and visibility,
 * sets the tray status and the session clocks, and it rebuilds the view only on a change or the
 * first load. Linking, the power button, renewal ticks, resumption and inactivity all end in a
 * reload. Coroutines keep the state alive through shared_from_this and check disposed_ after
 * waiting. _sessionStart times the renewal grace and _lastInteraction the inactivity limit.
 */
#include "screens/certificados_state.h"

#include <chrono>
#include <exception>

#include "models/api_user.h"
#include "runtime/channel_call.h"
#include "runtime/diagnostic_print.h"
#include "runtime/errors.h"
#include "services/analytics_service.h"
#include "services/app_prefs_manager.h"
#include "services/native_bridge_service.h"
#include "services/program_channels.h"
#include "services/tray_service.h"
#include "services/window_service.h"

namespace kelvaro::ui {
namespace {

using engine::EncodableMap;
using engine::EncodableValue;

// The opposite profile, which is unlinked before this one is linked.
TipoCertificado Other(TipoCertificado tipo) {
  return tipo == TipoCertificado::CIUDADANO ? TipoCertificado::PROFESIONAL : TipoCertificado::CIUDADANO;
}

// Null when the key is absent, so callers can tell a missing key from one that holds null.
const EncodableValue* Find(const EncodableMap& map, const char* key) {
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

// A missing or null value gives fallback; any value that is not text throws, which stops building
// the user in _handleVincular.
std::string TextOr(const EncodableMap& map, const char* key, std::string fallback) {
  const EncodableValue* value = Find(map, key);
  if (value == nullptr || value->IsNull()) return fallback;
  if (const auto* text = std::get_if<std::string>(value)) return *text;
  throw UiError::Format(std::string("userInfo.") + key + " is not text");
}

// Accepts either integer width the channel may send; any other type gives nullopt.
std::optional<std::int64_t> IntegerOf(const EncodableValue& value) {
  if (const auto* v = std::get_if<std::int32_t>(&value)) return *v;
  if (const auto* v = std::get_if<std::int64_t>(&value)) return *v;
  return std::nullopt;
}

// Whether the linking answer counts as a success. The citizen answer must have its members in
// their types; another type fails the step.
bool LinkSucceeded(const EncodableMap& answer, TipoCertificado tipo) {
  const EncodableValue* success = Find(answer, "success");
  if (tipo == TipoCertificado::CIUDADANO) {
    // Citizen answers are checked strictly. A missing or non-boolean success, a missing or
    // non-integer installed, or a non-text message throws a Format error instead of returning
    // false.
    if (success == nullptr || !std::holds_alternative<bool>(*success)) throw UiError::Format("success is not a boolean");
    const EncodableValue* installed = Find(answer, "installed");
    if (installed == nullptr || !IntegerOf(*installed)) throw UiError::Format("installed is not an integer");
    const EncodableValue* message = Find(answer, "message");
    if (message != nullptr && !std::holds_alternative<std::string>(*message)) {
      throw UiError::Format("message is not text");
    }
  }
  // Professional answers only need a true success. For example, {success: true} passes for the
  // professional but throws for the citizen, because installed is missing.
  return success != nullptr && std::holds_alternative<bool>(*success) && std::get<bool>(*success);
}

const char* Presence(const std::optional<Certificado>& c) {
  // Wording for the printed load summary.
  if (!c) return "ninguno";
  return c->sesionActiva ? "sesión activa" : "sin sesión";
}

}  // namespace

CertificadosDependencies CertificadosDependencies::Module() {
  CertificadosDependencies deps;
  // A steady clock, so the session and inactivity times do not jump when the wall clock changes.
  deps.steady_now = [] {
    return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
  };
  deps.set_tray_status = [](std::string status) { return TrayService::instance().updateSessionStatus(std::move(status)); };
  return deps;
}

CertificadosState::CertificadosState(CertificadosView& view, CertificadosDependencies dependencies)
    : view_(view), deps_(std::move(dependencies)) {}

// dispose returns at once once disposed_ is set, so running it both here and from the screen
// repeats nothing.
CertificadosState::~CertificadosState() { dispose(); }

bool CertificadosState::anySessionActive() const {
  return (certificadoCiudadano && certificadoCiudadano->sesionActiva) ||
         (certificadoProfesional && certificadoProfesional->sesionActiva);
}

void CertificadosState::create() {
  _setupMethodChannelListener();
  perfilCiudadanoVisible = AppPrefsManager::isPerfilCiudadanoActivo();
  perfilProfesionalVisible = AppPrefsManager::isPerfilProfesionalActivo();
  _showBanner = !AppPrefsManager::isBienvenidaMostrada();
  // The load runs detached; the timer starts right away, before the load finishes.
  RunDetached(_cargarDatosIniciales(), "[CertificadosScreen] carga inicial");
  _startTokenRefreshTimer();
}

void CertificadosState::afterFirstFrame() {
  if (!disposed_) RunDetached(WindowService::setWindowHeight(_showBanner), "[CertificadosScreen] altura");
}

void CertificadosState::dispose() {
  if (disposed_) return;
  disposed_ = true;
  _refreshTimer.Cancel();
  if (listening_) {
    listening_ = false;
    // Clears only a handler this state installed, tracked by listening_.
    ProgramChannels::authenticator().SetMethodCallHandler({});
  }
}

void CertificadosState::_setupMethodChannelListener() {
  std::weak_ptr<CertificadosState> weak = weak_from_this();
  listening_ = true;
  ProgramChannels::authenticator().SetMethodCallHandler(
      [weak](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> reply) {
        if (call.method == "onReturnFromLogin") {
          if (auto self = weak.lock()) RunDetached(self->_onReturnFromLogin(), "[CertificadosScreen] onReturnFromLogin");
        }
        // Every call gets an answer, known or not. Only onReturnFromLogin starts work, and only
        // while the state lives.
        reply->Success();
      });
}

Task<void> CertificadosState::_onReturnFromLogin() {
  // self keeps the state alive across the waits, even if the screen drops it.
  auto self = shared_from_this();
  co_await Delay(std::chrono::milliseconds(300));
  if (disposed_) co_return;
  co_await _cargarDatosIniciales();
  if (disposed_) co_return;
  co_await WindowService::setWindowHeight(_showBanner);
}

void CertificadosState::onResumed() {
  if (disposed_) return;
  // Resuming past the inactivity limit ends the sessions instead of reloading.
  if (_tiempoMaximoDeInactividadSuperado()) {
    RunDetached(_handleInactivityExpired(), "[CertificadosScreen] inactividad");
  } else {
    RunDetached(_cargarDatosIniciales(), "[CertificadosScreen] carga al volver");
  }
}

Task<void> CertificadosState::_cargarDatosIniciales() {
  auto self = shared_from_this();
  // Visibility is read before the waits, so it reflects the preferences at the moment of the call.
  const bool ciudadanoVisible = AppPrefsManager::isPerfilCiudadanoActivo();
  const bool profesionalVisible = AppPrefsManager::isPerfilProfesionalActivo();
  std::optional<Certificado> ciudadano = co_await authenticator_.obtenerCertificadoCiudadano();
  std::optional<Certificado> profesional = co_await authenticator_.obtenerCertificadoProfesional();
  // A summary without a dni is completed from the stored user; the citizen's organisation is
  // always "Drovi".
  if (ciudadano && ciudadano->dni.empty()) {
    if (const auto user = AppPrefsManager::getCiudadanoUser()) *ciudadano = ciudadano->copyWith(user->dni, "Drovi");
  }
  if (profesional && profesional->dni.empty()) {
    if (const auto user = AppPrefsManager::getProfesionalUser()) {
      *profesional = profesional->copyWith(user->dni, user->organizacion);
    }
  }
  // Checked only after both queries: until here only locals were written.
  if (disposed_) co_return;
  // Only the name and the session flag count. A new dni with the same name and flag does not
  // trigger a rebuild on its own.
  auto differs = [](const std::optional<Certificado>& a, const std::optional<Certificado>& b) {
    const std::string name_a = a ? a->nombre : "", name_b = b ? b->nombre : "";
    const bool active_a = a && a->sesionActiva, active_b = b && b->sesionActiva;
    return name_a != name_b || active_a != active_b;
  };
  const bool changed = differs(ciudadano, certificadoCiudadano) || differs(profesional, certificadoProfesional) ||
                       ciudadanoVisible != perfilCiudadanoVisible || profesionalVisible != perfilProfesionalVisible;
  const bool first = !_loaded;
  perfilCiudadanoVisible = ciudadanoVisible;
  perfilProfesionalVisible = profesionalVisible;
  certificadoCiudadano = std::move(ciudadano);
  certificadoProfesional = std::move(profesional);
  _loaded = true;
  Print(std::string("[CertificadosScreen] Carga: ciudadano ") + Presence(certificadoCiudadano) + ", profesional " +
        Presence(certificadoProfesional));
  const bool active = anySessionActive();
  // The tray shows "connected" while either profile has an active session.
  co_await deps_.set_tray_status(active ? "connected" : "disconnected");
  if (disposed_) co_return;
  // The grace is counted from the first load that found a session, and cleared when a load finds
  // none.
  if (active && !_sessionStart) _sessionStart = now();
  if (!active && _sessionStart) _sessionStart.reset();
  // A session found active at a start (tokens stored and not expired) has no linking of this
  // run to count the limit from: count it from now, so no session outlives the limit.
  if (active && !_lastInteraction) _lastInteraction = now();
  // The banner goes once any profile is linked, active or not.
  if (_showBanner && (certificadoCiudadano || certificadoProfesional)) _dismissWelcomeBanner();
  if (changed || first) view_.rebuild();
}

void CertificadosState::_registrarInteraccion() { _lastInteraction = now(); }

Task<void> CertificadosState::_handleVincularCiudadano() { return _handleVincular(TipoCertificado::CIUDADANO); }
Task<void> CertificadosState::_handleVincularProfesional() { return _handleVincular(TipoCertificado::PROFESIONAL); }

Task<void> CertificadosState::_handleVincular(TipoCertificado tipo) {
  auto self = shared_from_this();
  const bool citizen = tipo == TipoCertificado::CIUDADANO;
  // Each link attempt restarts the inactivity clock.
  _registrarInteraccion();

  // Only one profile is linked at a time: the other one goes first, and when it cannot go, no
  // sign-in opens. The user is told why, as by the power button. Either way the cards show what
  // can still sign while the sign-in is open, or once it was not opened.
  if (citizen ? certificadoProfesional.has_value() : certificadoCiudadano.has_value()) {
    // _deactivate has already shown the refusal and reloaded; rethrowing stops this link before
    // any sign-in opens.
    const std::exception_ptr refused = co_await _deactivate(Other(tipo));
    if (refused) std::rethrow_exception(refused);
    // Linking the citizen clears the professional record, and the reverse.
    if (citizen) {
      co_await AppPrefsManager::clearProfesionalUser();
    } else {
      co_await AppPrefsManager::clearCiudadanoUser();
    }
    co_await loadAfterDeactivation();
  }

  std::exception_ptr failure;
  try {
    // Once disposed, the view is not asked for its language, and "es" is used.
    const std::string locale = disposed_ ? std::string("es") : view_.languageCode();
    std::optional<EncodableMap> answer;
    if (citizen) {
      answer = co_await NativeBridgeService::vincularCertificadoCiudadano(locale);
    } else {
      answer = co_await NativeBridgeService::vincularCertificadoProfesional(locale);
    }
    // A null answer or a failed link skips the save and the notice, but still reaches the reload
    // below.
    if (answer && LinkSucceeded(*answer, tipo)) {
      const EncodableValue* info = Find(*answer, "userInfo");
      const EncodableMap* fields = info != nullptr ? std::get_if<EncodableMap>(info) : nullptr;
      if (fields != nullptr) {
        std::exception_ptr save_failure;
        try {
          // A userInfo field of the wrong type throws here; only the saved record is lost, and the
          // link itself stands.
          ApiUser user{TextOr(*fields, "nombre", ""), TextOr(*fields, "apellidos", ""), TextOr(*fields, "dni", ""),
                       TextOr(*fields, "tipo", citizen ? "ciudadano" : "profesional"),
                       TextOr(*fields, "organizacion", "")};
          co_await AppPrefsManager::saveUser(std::move(user), !citizen);
        } catch (...) {
          save_failure = std::current_exception();
        }
        if (save_failure) Print("❌ Error al guardar userInfo: " + DescribeError(save_failure));
      } else {
        Print("[CertificadosScreen] La vinculación no trajo userInfo utilizable");
      }
      // Only professional links show a count. An installed value of 2 gives "✅ 2 certificado(s)
      // profesional(es) instalado(s)"; a missing one gives 0.
      if (!citizen && !disposed_) {
        const EncodableValue* installed = Find(*answer, "installed");
        const std::int64_t count = installed != nullptr ? IntegerOf(*installed).value_or(0) : 0;
        view_.showNotice("✅ " + std::to_string(count) + " certificado(s) profesional(es) instalado(s)", 3000, false);
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Link errors are only printed; the timer restart and the reload still run.
  if (failure) Print("❌ Error en vinculación: " + DescribeError(failure));

  // Clears the mark a deactivation set, so a later renewal is not undone.
  _deactivating = false;
  // A deactivation or an inactivity expiry may have cancelled the timer; a link restarts it.
  if (!disposed_ && !_refreshTimer.active()) {
    _startTokenRefreshTimer();
    Print("[CertificadosScreen] Temporizador de renovación reiniciado tras la vinculación");
  }
  co_await _cargarDatosIniciales();
  if (_showBanner && !disposed_) _dismissWelcomeBanner();
  AnalyticsService::instance().logEvent(citizen ? "vincular_ciudadano_windows" : "vincular_profesional_windows");
}

Task<void> CertificadosState::_handleActivarDesactivarCertificado(std::optional<Certificado> certificado,
                                                                   TipoCertificado tipo) {
  auto self = shared_from_this();
  // With no summary or no active session, the power button links instead, and the activation event
  // is logged even if the link failed.
  if (!certificado || !certificado->sesionActiva) {
    co_await _handleVincular(tipo);
    AnalyticsService::instance().logEvent("activar_certificado_" + name(tipo));
    co_return;
  }
  if (disposed_) co_return;
  const bool confirmed = co_await view_.confirmDeactivation();
  if (!confirmed || disposed_) co_return;
  view_.showBusy();
  // Tells a renewal already under way to undo its result.
  _deactivating = true;
  // The timer stays cancelled until the next link; the clocks stay cleared unless a later load
  // finds a session.
  _refreshTimer.Cancel();
  _sessionStart.reset();
  _lastInteraction.reset();
  std::exception_ptr failure;
  try {
    co_await authenticator_.desactivarCertificado(tipo);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) {
    AnalyticsService::instance().logEvent("desactivar_certificado_" + name(tipo));
    // After dispose, neither the view nor the reload is touched.
    if (disposed_) co_return;
    view_.closeBusy();
    co_await _cargarDatosIniciales();
    co_return;
  }
  if (!disposed_) view_.closeBusy();
  _showDeactivationFailure(failure);
  // A refusal may still have taken the tokens: the card shows what the program can sign with.
  co_await loadAfterDeactivation();
}

Task<void> CertificadosState::loadAfterDeactivation() {
  auto self = shared_from_this();
  if (disposed_) co_return;
  std::exception_ptr failure;
  try {
    // A load failure is printed, not thrown, so callers that reach this after a refusal carry on.
    co_await _cargarDatosIniciales();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) Print("[CertificadosScreen] Error al cargar tras la desactivación: " + DescribeError(failure));
}

void CertificadosState::_showDeactivationFailure(const std::exception_ptr& failure) {
  const std::string text = AsUiError(failure).text();
  Print("❌ Error al desactivar certificado: " + text);
  // The failure is always printed, but shown on the page only while it lives.
  if (!disposed_) view_.showNotice("Error al desactivar: " + text, kDefaultNoticeDuration, true);
}

void CertificadosState::_startTokenRefreshTimer() {
  std::weak_ptr<CertificadosState> weak = weak_from_this();
  // Each tick starts a renewal detached; the weak pointer lets the timer run without keeping the
  // state alive.
  _refreshTimer = Timer::Periodic(kRenewalPeriod, [weak] {
    if (auto self = weak.lock()) RunDetached(self->_tryRefreshToken(), "[CertificadosScreen] renovación");
  });
}

bool CertificadosState::_tiempoMaximoDeInactividadSuperado() const {
  // Never true before an interaction or an active load; reaching exactly the limit counts.
  return _lastInteraction && now() - *_lastInteraction >= kInactivityLimit;
}

// Strictly greater: at exactly kRenewalGrace the session is still within the grace.
bool CertificadosState::_pastGrace() const { return _sessionStart && now() - *_sessionStart > kRenewalGrace; }

// The citizen goes first, and a refusal there stops before the professional is tried.
Task<bool> CertificadosState::_deactivateActiveProfiles() {
  if (certificadoCiudadano && certificadoCiudadano->sesionActiva) {
    const std::exception_ptr refused = co_await _deactivate(TipoCertificado::CIUDADANO);
    if (refused) co_return false;
  }
  if (certificadoProfesional && certificadoProfesional->sesionActiva) {
    const std::exception_ptr refused = co_await _deactivate(TipoCertificado::PROFESIONAL);
    if (refused) co_return false;
  }
  co_return true;
}

// Returns the failure instead of throwing. A refusal is shown and reloaded here, so callers only
// decide whether to go on.
Task<std::exception_ptr> CertificadosState::_deactivate(TipoCertificado tipo) {
  std::exception_ptr refused;
  try {
    co_await authenticator_.desactivarCertificado(tipo);
  } catch (...) {
    refused = std::current_exception();
  }
  if (refused) {
    _showDeactivationFailure(refused);
    co_await loadAfterDeactivation();
  }
  co_return refused;
}

Task<void> CertificadosState::_tryRefreshToken() {
  auto self = shared_from_this();
  if (disposed_) co_return;
  // Inactivity comes before renewal.
  if (_tiempoMaximoDeInactividadSuperado()) {
    co_await _handleInactivityExpired();
    co_return;
  }
  if (!anySessionActive()) co_return;

  // Past the grace, the session is ended instead of renewed.
  if (_pastGrace()) {
    // Refused: a profile that the load still finds active keeps the session start, so the next
    // tick is past the grace too and tries again; one whose tokens went is over.
    const bool deactivated = co_await _deactivateActiveProfiles();
    if (!deactivated) co_return;
    std::exception_ptr failure;
    try {
      co_await _cargarDatosIniciales();
      if (!disposed_) view_.showNotice(kSesionExpiradaNotice, 5000, false);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) Print("[CertificadosScreen] Error al cerrar la sesión expirada: " + DescribeError(failure));
    _sessionStart.reset();
    co_return;
  }

  // Renews the citizen when its session is active, otherwise the professional; one profile per
  // tick.
  const TipoCertificado tipo = certificadoCiudadano && certificadoCiudadano->sesionActiva ? TipoCertificado::CIUDADANO
                                                                                          : TipoCertificado::PROFESIONAL;
  std::exception_ptr failure;
  try {
    EncodableMap argument{{"userType", EncodableValue(std::string(tipo == TipoCertificado::CIUDADANO ? "ciudadano"
                                                                                                      : "profesional"))}};
    const EncodableValue answer =
        co_await InvokeMethod(ProgramChannels::authenticator(), "refreshTokenWithCookies", EncodableValue(argument));
    const EncodableMap* map = std::get_if<EncodableMap>(&answer);
    if (map == nullptr) throw UiError::Format("the renewal answer is not a map");
    const EncodableValue* success = Find(*map, "success");
    // Only a boolean true counts as success; anything else is a failed renewal.
    if (success != nullptr && std::holds_alternative<bool>(*success) && std::get<bool>(*success)) {
      if (_deactivating) {
        // The user deactivated while the renewal was under way: the renewed session goes too.
        std::exception_ptr ignored;
        try {
          co_await authenticator_.desactivarCertificado(tipo);
        } catch (...) {
          ignored = std::current_exception();
        }
        co_await loadAfterDeactivation();
        co_return;
      }
      // A successful renewal restarts the grace from now.
      _sessionStart = now();
      co_await _cargarDatosIniciales();
    } else if (_pastGrace()) {
      co_await _endSessionAfterRenewal(tipo, kNoSePudoRenovarNotice, false);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  Print("[CertificadosScreen] Error renovando sesión: " + DescribeError(failure));
  // A thrown error ends the session only past the grace, with the error colour.
  if (_pastGrace()) co_await _endSessionAfterRenewal(tipo, kErrorRenovandoNotice, true);
}

Task<void> CertificadosState::_endSessionAfterRenewal(TipoCertificado tipo, const char* notice, bool error_colour) {
  // Refused: what the load finds decides, as past the grace.
  const std::exception_ptr refused = co_await _deactivate(tipo);
  if (refused) co_return;
  std::exception_ptr failure;
  try {
    co_await _cargarDatosIniciales();
    if (!disposed_) view_.showNotice(notice, 5000, error_colour);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) Print("[CertificadosScreen] Error al cerrar la sesión: " + DescribeError(failure));
  // Cleared even if the reload failed, so the grace starts anew at the next active load.
  _sessionStart.reset();
}

Task<void> CertificadosState::_handleInactivityExpired() {
  auto self = shared_from_this();
  // Cancelled first, so no tick starts while the deactivations wait.
  _refreshTimer.Cancel();
  const bool deactivated = co_await _deactivateActiveProfiles();
  if (!deactivated) {
    if (disposed_) co_return;
    if (anySessionActive()) {
      // The limit stays reached: the next tick runs the expiry again.
      _startTokenRefreshTimer();
    } else {
      // Nothing can sign any more: the sessions have ended, as after an expiry that went.
      _sessionStart.reset();
      _lastInteraction.reset();
    }
    co_return;
  }
  std::exception_ptr failure;
  try {
    co_await _cargarDatosIniciales();
    // The toast is skipped if the reload throws; both failures are only printed.
    co_await NativeBridgeService::showSessionExpiredToast();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) Print("[CertificadosScreen] Error al cerrar la sesión por inactividad: " + DescribeError(failure));
  _sessionStart.reset();
  _lastInteraction.reset();
}

void CertificadosState::_dismissWelcomeBanner() {
  // The preference save and the window resize run detached. The flag drops at once, so later loads
  // do not dismiss the banner again.
  RunDetached(AppPrefsManager::setBienvenidaMostrada(true), "[CertificadosScreen] bienvenida");
  _showBanner = false;
  if (!disposed_) view_.rebuild();
  RunDetached(WindowService::setWindowHeight(false), "[CertificadosScreen] altura");
}

}  // namespace kelvaro::ui
