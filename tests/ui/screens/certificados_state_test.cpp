// The certificates screen's rules on the test clock, with a model of the program behind both
// channels: the eight-hour limit, the renewal with its grace, a deactivation during a renewal,
// linking with the other profile's exclusivity, the power button, the load's merge rules, the
// banner and the "onReturnFromLogin" listener.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "runtime/test_loop.h"
#include "screens/certificados_state.h"
#include "screens/screen_test_support.h"
#include "services/app_prefs_manager.h"
#include "services/program_channels.h"
#include "support/debug_output_capture.h"
#include "ui_test_support.h"

namespace kelvaro::ui {
namespace {

using namespace std::chrono_literals;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodResponse;
using test::ProgramModel;

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class CertificadosStateTest : public testing::Test {
 protected:
  void SetUp() override {
    test::ResetServices();
    loop_.RunToCompletion(AppPrefsManager::init(test::FreshFolder() / "prefs.json"));
    ProgramChannels::attach(program_.end);
  }
  void TearDown() override {
    if (state_) state_->dispose();
    state_.reset();
    loop_.Settle();
    ProgramChannels::attach(nullptr);
  }
  // Each case of a table starts from nothing: a new program, preferences and screen.
  void Restart() {
    TearDown();
    SetUp();
    program_.Reset();
    ProgramChannels::attach(program_.end);
    view_ = {};
  }

  // The screen is created; its first load has run.
  void Create() {
    CertificadosDependencies deps;
    deps.steady_now = [this] { return loop_.Elapsed(); };
    deps.set_tray_status = [this](std::string status) {
      tray_.push_back(status);
      return Completed();
    };
    state_ = std::make_shared<CertificadosState>(view_, deps);
    base_ = loop_.Elapsed();
    state_->create();
    loop_.RunUntilIdle();
  }
  // A point of the steady clock as time since the screen was created.
  std::optional<Duration> SinceCreation(const std::optional<Duration>& point) const {
    return point ? std::optional<Duration>(*point - base_) : std::nullopt;
  }
  void Run(const Task<void>& task) { loop_.RunToCompletion(task); }

  TestLoop loop_;
  ProgramModel program_;
  test::RecordingView view_;
  std::vector<std::string> tray_;
  std::shared_ptr<CertificadosState> state_;
  Duration base_{0};
};

// The limit counts from the last linking: exactly 8 hours ends the session at the next tick or
// resume, 1 µs less does not; a clock set by hand does not move it.
TEST_F(CertificadosStateTest, InactivityLimitFromTheLastLinking) {
  enum class Via { kTick, kResume };
  struct Case {
    const char* name;
    Duration link_at;  // on the loop's clock, which starts with the timer
    Via via;
    bool wall_clock_set_back;
    bool expired;
  };
  const Case cases[] = {
      {"tick exactly 8 h after", 0s, Via::kTick, false, true},
      {"tick 1 us less", 1us, Via::kTick, false, false},
      {"resume exactly 8 h after", 100s, Via::kResume, false, true},
      {"resume 1 us less", 100s + 1us, Via::kResume, false, false},
      {"tick with the wall clock set back an hour", 0s, Via::kTick, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    program_.citizen_link = ProgramModel::LinkAnswer(1);
    Create();
    loop_.AdvanceBy(c.link_at);
    Run(state_->_handleVincularCiudadano());
    ASSERT_TRUE(state_->certificadoCiudadano && state_->certificadoCiudadano->sesionActiva);
    if (c.wall_clock_set_back) loop_.SetWallTime(loop_.Now() - 1h);
    const Duration check_at = c.via == Via::kTick ? Duration(8h) : Duration(100s + 8h);
    loop_.AdvanceBy(check_at - (loop_.Elapsed() - base_));
    if (c.via == Via::kResume) state_->onResumed();
    loop_.RunUntilIdle();

    EXPECT_EQ(program_.Count("showSessionExpiredToast"), c.expired ? 1 : 0);
    EXPECT_EQ(program_.Count("desactivarCertificado CIUDADANO"), c.expired ? 1 : 0);
    EXPECT_EQ(state_->refreshTimerRunning(), !c.expired);
    EXPECT_EQ(state_->_lastInteraction.has_value(), !c.expired);
    EXPECT_TRUE(view_.notices.empty()) << view_.notices.front().text;
  }
}

// A session still active from an earlier run (no linking in this one) ends at the limit too.
TEST_F(CertificadosStateTest, SessionFoundActiveAtStartEndsAtTheLimit) {
  program_.citizen = ProgramModel::Active("Ane Etxeberria");
  Create();
  EXPECT_EQ(SinceCreation(state_->_lastInteraction), Duration(0));
  loop_.AdvanceBy(8h - 300s);
  EXPECT_EQ(program_.Count("refreshTokenWithCookies ciudadano"), 95);
  EXPECT_EQ(program_.Count("showSessionExpiredToast"), 0);

  loop_.AdvanceBy(300s);
  EXPECT_EQ(program_.Count("refreshTokenWithCookies ciudadano"), 95);
  EXPECT_EQ(program_.Count("desactivarCertificado CIUDADANO"), 1);
  EXPECT_EQ(program_.Count("showSessionExpiredToast"), 1);
  EXPECT_FALSE(state_->refreshTimerRunning());
  EXPECT_EQ(tray_.back(), "disconnected");
  loop_.AdvanceBy(1h);
  EXPECT_EQ(program_.Count("refreshTokenWithCookies ciudadano"), 95);
}

TEST_F(CertificadosStateTest, RenewalWithItsGrace) {
  struct Case {
    const char* name;
    bool session;
    std::optional<MethodResponse> answer;       // nothing: the program keeps the reply
    Duration advance;
    std::optional<MethodResponse> late_answer;  // to the oldest kept reply, 1 s later
    int renewals;
    bool deactivated;
    std::string notice;
    bool error_colour;
    std::optional<Duration> session_start;
  };
  const MethodResponse failed = ProgramModel::Success(false);
  const MethodResponse channel_error = MethodResponse::Error("REFRESH_FAILED", "sin red");
  const Case cases[] = {
      {"no session sends nothing", false, ProgramModel::Success(true), 900s, {}, 0, false, "", false, {}},
      {"failures within the grace change nothing", true, failed, 600s, {}, 2, false, "", false, 0s},
      {"channel errors within the grace change nothing", true, channel_error, 600s, {}, 2, false, "", false, 0s},
      {"first tick past the grace deactivates without renewing", true, failed, 900s, {}, 2, true,
       kSesionExpiradaNotice, false, {}},
      {"failed answer after the grace", true, {}, 600s, failed, 2, true, kNoSePudoRenovarNotice, false, {}},
      {"channel error after the grace", true, {}, 600s, channel_error, 2, true, kErrorRenovandoNotice, true, {}},
      {"an answer that is not a map after the grace", true, {}, 600s, MethodResponse::Success(EncodableValue(true)), 2,
       true, kErrorRenovandoNotice, true, {}},
      {"success resets the session start", true, ProgramModel::Success(true), 300s, {}, 1, false, "", false, 300s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    if (c.session) program_.citizen = ProgramModel::Active("Ane Etxeberria");
    program_.renewal = c.answer;
    Create();
    loop_.AdvanceBy(c.advance);
    if (c.late_answer) {
      loop_.AdvanceBy(1s);
      ASSERT_TRUE(program_.end->ReplyLater("refreshTokenWithCookies", *c.late_answer));
      loop_.RunUntilIdle();
    }
    EXPECT_EQ(program_.Count("refreshTokenWithCookies ciudadano"), c.renewals);
    EXPECT_EQ(program_.Count("desactivarCertificado CIUDADANO"), c.deactivated ? 1 : 0);
    if (c.notice.empty()) {
      EXPECT_TRUE(view_.notices.empty());
    } else {
      ASSERT_EQ(view_.notices.size(), 1u);
      EXPECT_EQ(view_.notices[0].text, c.notice);
      EXPECT_EQ(view_.notices[0].duration_ms, 5000u);
      EXPECT_EQ(view_.notices[0].error, c.error_colour);
    }
    EXPECT_EQ(SinceCreation(state_->_sessionStart), c.session_start);
  }
}

// At the session limits a deactivation refused before anything went (the program kept the
// tokens) shows its notice and the load, which finds the session still active: the next tick
// tries again, and once the program deactivates, the session ends as the limit ends it.
TEST_F(CertificadosStateTest, SessionLimitsTryARefusedDeactivationAgainWhileTheSessionRemains) {
  struct Case {
    const char* name;
    bool renewals_fail;
    Duration refused_tick;  // since the screen was created
    int toasts;             // once it ended
    const char* ended_notice;
  };
  const Case cases[] = {
      {"eight hours after the session was found", false, 8h, 1, nullptr},
      {"renewals failing past the grace", true, 900s, 0, kSesionExpiradaNotice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    program_.citizen = ProgramModel::Active("Ane Etxeberria");
    if (c.renewals_fail) program_.renewal = ProgramModel::Success(false);
    program_.fail_citizen_deactivation = true;
    Create();
    loop_.AdvanceBy(c.refused_tick - 1s);
    const int loads = program_.Count("obtenerCertificadoCiudadano");
    loop_.AdvanceBy(1s);
    EXPECT_EQ(program_.Count("desactivarCertificado CIUDADANO"), 1);
    EXPECT_EQ(program_.Count("obtenerCertificadoCiudadano"), loads + 1);
    ASSERT_EQ(view_.notices.size(), 1u);
    EXPECT_EQ(view_.notices[0].text, "Error al desactivar: DEACTIVATE_FAILED: no se pudo desactivar");
    EXPECT_TRUE(state_->certificadoCiudadano->sesionActiva);
    EXPECT_EQ(tray_.back(), "connected");
    EXPECT_TRUE(state_->refreshTimerRunning());
    EXPECT_TRUE(state_->_sessionStart);

    program_.fail_citizen_deactivation = false;
    loop_.AdvanceBy(kRenewalPeriod);
    EXPECT_EQ(program_.Count("desactivarCertificado CIUDADANO"), 2);
    EXPECT_FALSE(state_->certificadoCiudadano->sesionActiva);
    EXPECT_EQ(tray_.back(), "disconnected");
    EXPECT_EQ(program_.Count("showSessionExpiredToast"), c.toasts);
    EXPECT_EQ(view_.notices.size(), c.ended_notice != nullptr ? 2u : 1u);
    if (c.ended_notice != nullptr) EXPECT_EQ(view_.notices.back().text, c.ended_notice);
    EXPECT_FALSE(state_->_sessionStart);
  }
}

// The user deactivates while a renewal waits for the program: the renewed session is
// deactivated too, and no tick runs until the next linking.
TEST_F(CertificadosStateTest, DeactivationDuringARenewal) {
  program_.citizen = ProgramModel::Active("Ane Etxeberria");
  program_.renewal.reset();
  Create();
  loop_.AdvanceBy(300s);
  ASSERT_EQ(program_.end->Waiting("refreshTokenWithCookies"), 1u);
  Run(state_->_handleActivarDesactivarCertificado(state_->certificadoCiudadano, TipoCertificado::CIUDADANO));
  EXPECT_EQ(view_.confirmations, 1);
  EXPECT_EQ(view_.busy_events, (std::vector<std::string>{"show", "close"}));
  EXPECT_EQ(program_.Count("desactivarCertificado CIUDADANO"), 1);

  program_.citizen = ProgramModel::Active("Ane Etxeberria");  // the late renewal made it active again
  ASSERT_TRUE(program_.end->ReplyLater("refreshTokenWithCookies", ProgramModel::Success(true)));
  loop_.RunUntilIdle();
  EXPECT_EQ(program_.Count("desactivarCertificado CIUDADANO"), 2);
  EXPECT_FALSE(state_->_sessionStart);
  loop_.AdvanceBy(1h);
  EXPECT_EQ(program_.Count("refreshTokenWithCookies ciudadano"), 1);

  // The next linking starts the timer again.
  program_.citizen_link = ProgramModel::LinkAnswer(1);
  Run(state_->_handleVincularCiudadano());
  EXPECT_TRUE(state_->refreshTimerRunning());
  EXPECT_FALSE(state_->_deactivating);
}

TEST_F(CertificadosStateTest, PowerButton) {
  // Inactive linked profile: the button links again, without asking.
  program_.citizen = Certificado{"Ane Etxeberria", "12345678Z", "", false};
  program_.citizen_link = ProgramModel::LinkAnswer(1);
  Create();
  ::kelvaro::test::DebugOutputCapture output;
  Run(state_->_handleActivarDesactivarCertificado(state_->certificadoCiudadano, TipoCertificado::CIUDADANO));
  EXPECT_EQ(view_.confirmations, 0);
  EXPECT_EQ(program_.Count("vincularCertificadoCiudadano"), 1);
  EXPECT_NE(output.All().find("AnalyticsService: Logging event: activar_certificado_CIUDADANO"), std::string::npos);

  // Not confirmed: nothing happens.
  view_.confirm = false;
  Run(state_->_handleActivarDesactivarCertificado(state_->certificadoCiudadano, TipoCertificado::CIUDADANO));
  EXPECT_EQ(program_.Count("desactivarCertificado CIUDADANO"), 0);
  EXPECT_TRUE(state_->refreshTimerRunning());

  // Confirmed and refused before anything went: the notice, the busy indicator closed, and the
  // load, which finds the session still there.
  view_.confirm = true;
  program_.fail_citizen_deactivation = true;
  const int loads = program_.Count("obtenerCertificadoCiudadano");
  Run(state_->_handleActivarDesactivarCertificado(state_->certificadoCiudadano, TipoCertificado::CIUDADANO));
  EXPECT_EQ(view_.busy_events, (std::vector<std::string>{"show", "close"}));
  ASSERT_EQ(view_.notices.size(), 1u);
  EXPECT_EQ(view_.notices[0].text, "Error al desactivar: DEACTIVATE_FAILED: no se pudo desactivar");
  EXPECT_EQ(view_.notices[0].duration_ms, kDefaultNoticeDuration);
  EXPECT_EQ(program_.Count("obtenerCertificadoCiudadano"), loads + 1);
  ASSERT_TRUE(state_->certificadoCiudadano);
  EXPECT_TRUE(state_->certificadoCiudadano->sesionActiva);
  EXPECT_EQ(tray_.back(), "connected");
  EXPECT_FALSE(state_->refreshTimerRunning());
}

// Linking the professional profile while the citizen one has a summary: the citizen profile is
// deactivated and its record deleted before the sign-in starts; the user record is stored and
// the notice counts the certificates.
TEST_F(CertificadosStateTest, ProfessionalLinkingDeactivatesTheCitizenFirst) {
  program_.citizen = ProgramModel::Active("Ane Etxeberria");
  loop_.RunToCompletion(AppPrefsManager::saveUser(ApiUser{"Ane", "Etxeberria", "12345678Z", "ciudadano", "Drovi"}, false));
  EncodableMap info{{"nombre", EncodableValue(std::string("Jon"))},
                    {"apellidos", EncodableValue(std::string("Agirre"))},
                    {"dni", EncodableValue(std::string("87654321X"))},
                    {"organizacion", EncodableValue(std::string("Ekaitz Ingeniaritza"))}};
  view_.language = "eu";
  Create();
  program_.end->ClearReceived();
  Task<void> linking = state_->_handleVincularProfesional();
  loop_.RunUntilIdle();

  // While the sign-in is open the citizen card shows its session ended, and the tray agrees.
  const auto journal = program_.Journal();
  EXPECT_EQ(journal, (std::vector<std::string>{"desactivarCertificado CIUDADANO", "obtenerCertificadoCiudadano",
                                               "obtenerCertificadoProfesional", "vincularCertificadoProfesional"}));
  EXPECT_EQ(std::get<std::string>(std::get<EncodableMap>(program_.end->received()[3].argument).at("locale")), "eu");
  EXPECT_FALSE(AppPrefsManager::getCiudadanoUser());
  ASSERT_TRUE(state_->certificadoCiudadano);
  EXPECT_FALSE(state_->certificadoCiudadano->sesionActiva);
  EXPECT_EQ(tray_.back(), "disconnected");

  program_.professional = ProgramModel::Active("Jon Agirre", "", "Ekaitz Ingeniaritza");
  ASSERT_TRUE(program_.end->ReplyLater("vincularCertificadoProfesional", ProgramModel::LinkAnswer(2, EncodableValue(info))));
  loop_.RunUntil([&] { return linking.done(); });
  EXPECT_FALSE(linking.failed());
  const auto stored = AppPrefsManager::getProfesionalUser();
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, (ApiUser{"Jon", "Agirre", "87654321X", "profesional", "Ekaitz Ingeniaritza"}));
  ASSERT_EQ(view_.notices.size(), 1u);
  EXPECT_EQ(view_.notices[0].text, "✅ 2 certificado(s) profesional(es) instalado(s)");
  EXPECT_EQ(view_.notices[0].duration_ms, 3000u);
  // The load after linking shows the record's identity number in place of the empty one.
  ASSERT_TRUE(state_->certificadoProfesional);
  EXPECT_EQ(state_->certificadoProfesional->dni, "87654321X");
  EXPECT_EQ(tray_.back(), "connected");
}

TEST_F(CertificadosStateTest, LinkingFailures) {
  // The other profile's deactivation fails: the handler ends with that error, no sign-in, the
  // notice of a refused deactivation says why, and the load shows what is left.
  program_.professional = ProgramModel::Active("Jon Agirre", "", "Ekaitz Ingeniaritza");
  program_.fail_professional_deactivation = true;
  program_.citizen_link = ProgramModel::LinkAnswer(1);
  Create();
  program_.end->ClearReceived();
  Task<void> linking = state_->_handleVincularCiudadano();
  loop_.RunUntil([&] { return linking.done(); });
  EXPECT_TRUE(linking.failed());
  EXPECT_EQ(program_.Journal(), (std::vector<std::string>{"desactivarCertificado PROFESIONAL", "obtenerCertificadoCiudadano",
                                                          "obtenerCertificadoProfesional"}));
  ASSERT_EQ(view_.notices.size(), 1u);
  EXPECT_EQ(view_.notices[0].text, "Error al desactivar: DEACTIVATE_FAILED: no se pudo desactivar");
  EXPECT_EQ(view_.notices[0].duration_ms, kDefaultNoticeDuration);
  EXPECT_TRUE(view_.notices[0].error);
  view_.notices.clear();

  // A citizen answer whose "installed" is not an integer fails the step: printed, nothing
  // stored, and the load still runs.
  program_.professional.reset();
  Run(state_->_cargarDatosIniciales());
  EncodableMap odd{{"success", EncodableValue(true)},
                   {"installed", EncodableValue(std::string("1"))},
                   {"userInfo", EncodableValue(EncodableMap{{"nombre", EncodableValue(std::string("Ane"))}})}};
  program_.citizen_link = MethodResponse::Success(EncodableValue(odd));
  ::kelvaro::test::DebugOutputCapture output;
  const int loads = program_.Count("obtenerCertificadoCiudadano");
  Run(state_->_handleVincularCiudadano());
  EXPECT_NE(output.All().find("❌ Error en vinculación: "), std::string::npos);
  EXPECT_FALSE(AppPrefsManager::getCiudadanoUser());
  EXPECT_EQ(program_.Count("obtenerCertificadoCiudadano"), loads + 1);
  EXPECT_NE(output.All().find("AnalyticsService: Logging event: vincular_ciudadano_windows"), std::string::npos);

  // A citizen userInfo without "tipo" is stored as "ciudadano".
  EncodableMap info{{"nombre", EncodableValue(std::string("Ane"))}, {"dni", EncodableValue(std::string("1Z"))}};
  program_.citizen_link = ProgramModel::LinkAnswer(1, EncodableValue(info));
  Run(state_->_handleVincularCiudadano());
  const auto stored = AppPrefsManager::getCiudadanoUser();
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, (ApiUser{"Ane", "", "1Z", "ciudadano", ""}));
  EXPECT_TRUE(view_.notices.empty());
}

TEST_F(CertificadosStateTest, LoadMergesStoredRecords) {
  struct Case {
    const char* name;
    std::optional<Certificado> citizen, professional;
    bool stored;
    std::string citizen_dni, citizen_org, professional_dni, professional_org;
  };
  const Certificado empty_citizen{"Ane Etxeberria", "", "", true};
  const Certificado empty_professional{"Jon Agirre", "", "", false};
  const Case cases[] = {
      {"empty numbers with records", empty_citizen, empty_professional, true, "12345678Z", "Drovi", "87654321X",
       "Ekaitz Ingeniaritza"},
      {"empty numbers without records", empty_citizen, empty_professional, false, "", "", "", ""},
      {"numbers of the program stay", Certificado{"Ane", "11111111H", "Otra", true},
       Certificado{"Jon", "22222222J", "Bat", true}, true, "11111111H", "Otra", "22222222J", "Bat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    program_.citizen = c.citizen;
    program_.professional = c.professional;
    if (c.stored) {
      loop_.RunToCompletion(AppPrefsManager::saveUser(ApiUser{"Ane", "E", "12345678Z", "ciudadano", "X"}, false));
      loop_.RunToCompletion(
          AppPrefsManager::saveUser(ApiUser{"Jon", "A", "87654321X", "profesional", "Ekaitz Ingeniaritza"}, true));
    }
    Create();
    ASSERT_TRUE(state_->certificadoCiudadano && state_->certificadoProfesional);
    EXPECT_EQ(state_->certificadoCiudadano->dni, c.citizen_dni);
    EXPECT_EQ(state_->certificadoCiudadano->organizacion, c.citizen_org);
    EXPECT_EQ(state_->certificadoProfesional->dni, c.professional_dni);
    EXPECT_EQ(state_->certificadoProfesional->organizacion, c.professional_org);
    EXPECT_EQ(state_->certificadoCiudadano->nombre, c.citizen->nombre);
  }
}

// The banner goes as soon as a summary exists, for later starts too; the first load rebuilds
// even when nothing differs.
TEST_F(CertificadosStateTest, BannerAndFirstLoad) {
  Create();
  EXPECT_TRUE(state_->_showBanner);
  EXPECT_TRUE(state_->_loaded);
  EXPECT_EQ(view_.rebuilds, 1);
  EXPECT_EQ(tray_, (std::vector<std::string>{"disconnected"}));

  program_.citizen = ProgramModel::Active("Ane Etxeberria");
  program_.end->ClearReceived();
  Run(state_->_cargarDatosIniciales());
  loop_.RunUntilIdle();
  EXPECT_FALSE(state_->_showBanner);
  EXPECT_TRUE(AppPrefsManager::isBienvenidaMostrada());
  EXPECT_TRUE(Contains(program_.Journal(), "setWindowHeight"));
  const auto& height = program_.end->received().back().argument;
  EXPECT_EQ(std::get<EncodableMap>(height).at("showBanner"), EncodableValue(false));
}

// "onReturnFromLogin" (and any other call) is answered at once; 300 ms later the screen loads and
// asks for the window height.
TEST_F(CertificadosStateTest, ReturnFromLoginListener) {
  Create();
  program_.end->ClearReceived();
  auto answer = program_.end->CallModule(kAuthenticatorChannel, "onReturnFromLogin");
  auto other = program_.end->CallModule(kAuthenticatorChannel, "somethingElse");
  loop_.RunUntilIdle();
  ASSERT_TRUE(*answer && *other);
  EXPECT_TRUE((*answer)->IsSuccess());
  EXPECT_TRUE((*other)->IsSuccess());
  EXPECT_TRUE(program_.Journal().empty());
  loop_.AdvanceBy(300ms);
  EXPECT_EQ(program_.Journal(), (std::vector<std::string>{"obtenerCertificadoCiudadano", "obtenerCertificadoProfesional",
                                                          "setWindowHeight"}));
}

}  // namespace
}  // namespace kelvaro::ui
