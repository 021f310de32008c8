#pragma once
// The rules of the certificates screen, apart from its drawing: the load with its merge rules,
// linking with the other profile's exclusivity, the power button, the renewal every 300
// seconds with its grace, the eight-hour limit counted from the last linking, resume, the
// "onReturnFromLogin" listener, the welcome banner and the tray status. What it needs of the
// drawn screen comes through CertificadosView, so the rules run on the test loop with a
// scripted program behind both channels.
//
// Durations (grace, limit) are measured on a steady clock that neither a daylight-saving change
// nor a clock set by hand moves. Loop thread only. Kept in a shared_ptr: work under way holds
// the state, and after dispose() it no longer touches the view.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "models/certificado.h"
#include "models/tipo_certificado.h"
#include "runtime/task.h"
#include "runtime/time_limits.h"
#include "services/veltra_qsn_web_authenticator.h"

namespace kelvaro::ui {

inline constexpr Duration kRenewalPeriod = std::chrono::seconds(300);
inline constexpr Duration kRenewalGrace = std::chrono::microseconds(600'000'000);
inline constexpr Duration kInactivityLimit = std::chrono::hours(8);

inline constexpr char kSesionExpiradaNotice[] = "⚠️ Sesión expirada - por favor vuelve a iniciar sesión";
inline constexpr char kNoSePudoRenovarNotice[] = "⚠️ No se pudo renovar la sesión - por favor vuelve a iniciar sesión";
inline constexpr char kErrorRenovandoNotice[] = "⚠️ Error renovando sesión - por favor vuelve a iniciar sesión";

// showNotice's duration for "the notice's default".
inline constexpr std::uint32_t kDefaultNoticeDuration = 0;

// What the rules ask of the drawn screen.
class CertificadosView {
 public:
  virtual ~CertificadosView() = default;
  // The state changed shape: cards, banner.
  virtual void rebuild() = 0;
  virtual void showNotice(const std::string& text, std::uint32_t duration_ms, bool error) = 0;
  // A modal busy indicator that a tap outside does not close.
  virtual void showBusy() = 0;
  virtual void closeBusy() = 0;
  // The deactivation confirmation; true only when confirmed.
  virtual Task<bool> confirmDeactivation() = 0;
  // The translation root's current language code ("es" or "eu").
  virtual std::string languageCode() = 0;
};

struct CertificadosDependencies {
  // A steady clock; the module's is std::chrono::steady_clock, a test's the test loop's.
  std::function<Duration()> steady_now;
  // The tray icon's status ("connected" or "disconnected"); the module's is TrayService's.
  std::function<Task<void>(std::string status)> set_tray_status;

  static CertificadosDependencies Module();
};

class CertificadosState : public std::enable_shared_from_this<CertificadosState> {
 public:
  CertificadosState(CertificadosView& view, CertificadosDependencies dependencies);
  ~CertificadosState();

  // Creation: the listener on the authenticator channel, the preferences, the load and the
  // renewal timer. The view asks for the window height after its first frame (afterFirstFrame).
  void create();
  void afterFirstFrame();
  // The application's life cycle; resumed runs the expiry or a load.
  void onResumed();
  // Cancels the timer, removes the listener; work still under way no longer reaches the view.
  void dispose();

  Task<void> _cargarDatosIniciales();
  Task<void> _handleVincularCiudadano();
  Task<void> _handleVincularProfesional();
  Task<void> _handleActivarDesactivarCertificado(std::optional<Certificado> certificado, TipoCertificado tipo);
  void _startTokenRefreshTimer();
  Task<void> _tryRefreshToken();
  bool _tiempoMaximoDeInactividadSuperado() const;
  Task<void> _handleInactivityExpired();
  void _registrarInteraccion();
  void _dismissWelcomeBanner();
  void _setupMethodChannelListener();
  // The load once a deactivation has ended, whatever it gave (a refusal may have taken the tokens
  // and left the certificate): the cards, the tray and the session clocks follow what can sign. A
  // failing load is printed.
  Task<void> loadAfterDeactivation();

  bool perfilCiudadanoVisible = true;
  bool perfilProfesionalVisible = true;
  bool _showBanner = false;
  std::optional<Certificado> certificadoCiudadano;
  std::optional<Certificado> certificadoProfesional;
  bool _loaded = false;
  bool _deactivating = false;
  // Points of the steady clock.
  std::optional<Duration> _sessionStart;
  std::optional<Duration> _lastInteraction;

  bool refreshTimerRunning() const { return _refreshTimer.active(); }
  bool anySessionActive() const;

 private:
  Task<void> _handleVincular(TipoCertificado tipo);
  // Deactivates one profile; a refusal is shown as the power button shows it, followed by the
  // load (loadAfterDeactivation), and given back.
  Task<std::exception_ptr> _deactivate(TipoCertificado tipo);
  // The profiles whose sessions are active, citizen first; false at the first refusal, once its
  // load has run.
  Task<bool> _deactivateActiveProfiles();
  // The notice of a refused deactivation ("Error al desactivar: " and the error), printed too.
  void _showDeactivationFailure(const std::exception_ptr& failure);
  Task<void> _endSessionAfterRenewal(TipoCertificado tipo, const char* notice, bool error_colour);
  Task<void> _onReturnFromLogin();
  Duration now() const { return deps_.steady_now(); }
  bool _pastGrace() const;

  CertificadosView& view_;
  CertificadosDependencies deps_;
  VeltraQsnWebAuthenticator authenticator_;
  Timer _refreshTimer;
  bool disposed_ = false;
  bool listening_ = false;
};

}  // namespace kelvaro::ui
