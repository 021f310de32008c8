// The settings page's rules on the test clock, with the program's end of the channels scripted:
// the profile switches, unlinking with its reports to the loopback error-reporting service, and
// deactivate-and-exit.
#include "screens/ajustes_state.h"

#include <gtest/gtest.h>

#include "app/startup.h"
#include "app_test_support.h"
#include "test_app_context.h"
#include "services/app_prefs_manager.h"
#include "services/tray_service.h"
#include "support/debug_output_capture.h"
#include "support/loopback_service.h"
#include "support/test_env.h"

namespace kelvaro::ui {
namespace {

using engine::EncodableMap;
using engine::MethodResponse;
using Json = nlohmann::json;

// Channel names used to script the program's answers and to read the arguments it recorded.
constexpr char kAuth[] = "veltra_qsn_web_authenticator";
constexpr char kBridge[] = "com.veltra.native_bridge";
constexpr char kReportingAddress[] = "127.0.121.2";

const ApiUser kCitizenUser{"Ane", "Etxeberria", "12345678Z", "ciudadano", ""};
const ApiUser kProfessionalUser{"Jon", "Agirre", "87654321X", "profesional", "Veltra Norte"};

class AjustesStateTest : public test::AppTest {
 protected:
  // One reporting service serves every test in the suite; it starts here and is deleted in
  // TearDownTestSuite.
  static void SetUpTestSuite() {
    service_ = new kelvaro::test::LoopbackService(
        {.kind = "reporting", .address = kReportingAddress, .lifetime_seconds = 300});
  }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  // Preferences live in a file in the test's folder, so re-reading them shows what reached disk.
  // Both summary answers are scripted for every test.
  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(service_->Ready());
    preferences_ = folder_ / "preferences.json";
    loop_.RunToCompletion(AppPrefsManager::init(preferences_));
    context_ = std::make_unique<test::TestAppContext>("es");
    // The citizen's summary has no number: the page shows "DNI: " and nothing.
    program_->Answer(kAuth, "obtenerCertificadoCiudadano",
                     MethodResponse::Success(EncodableMap{{"nombre", "Ane Etxeberria"}, {"dni", ""},
                                                          {"organizacion", ""}, {"sesionActiva", true}}));
    program_->Answer(kAuth, "obtenerCertificadoProfesional",
                     MethodResponse::Success(EncodableMap{{"nombre", "Jon Agirre"}, {"dni", "87654321X"},
                                                          {"organizacion", "Veltra Norte"}, {"sesionActiva", false}}));
  }
  void TearDown() override {
    // The state goes first, since it holds references to the context and the client; the context
    // and client are released after it.
    state_.reset();
    context_.reset();
    client_.reset();
    AppTest::TearDown();
  }

  // Counts change notices, keeps notices as given, and keeps each dialog as "title|text".
  AjustesView View() {
    return {[this] { ++changes_; }, [this](const std::string& text) { notices_.push_back(text); },
            [this](const std::string& title, const std::string& text) { dialogs_.push_back(title + "|" + text); }};
  }
  // A loaded page whose failures go to the loopback service.
  void Open(AjustesState::ClearUser clear_user = nullptr) {
    // The DSN points at the loopback service's address and port, so reported failures arrive
    // there.
    const std::string dsn = "https://kelvaro-test-key@" + std::string(kReportingAddress) + ":" +
                            std::to_string(service_->Port()) + "/kelvaro";
    reporting::ReportingOptions options = StartupReportingOptions();
    options.dsn = dsn;
    // A client is started once in its life: each page gets one of its own.
    client_ = std::make_unique<reporting::ReportingClient>();
    // Start must report started, or nothing would reach the service.
    ASSERT_TRUE(client_->Start(options).started);
    // The exit callback writes "exit N" to the journal instead of ending the process. A null
    // clear_user leaves the page's default in place.
    state_ = std::make_unique<AjustesState>(*context_, View(), client_.get(),
                                            [this](int code) { journal_.push_back("exit " + std::to_string(code)); },
                                            std::move(clear_user));
    EXPECT_TRUE(state_->loading());
    loop_.RunToCompletion(state_->cargarDatosIniciales());
    ASSERT_FALSE(state_->loading());
  }
  static Json Events() {
    // Reads the events the service received so far; an unreadable state counts as no events.
    return service_->Configure(Json::object()).value_or(Json::object()).value("events", Json::array());
  }
  std::string tr(TranslationKey key) { return context_->translations().tr(key); }

  std::filesystem::path preferences_;
  std::unique_ptr<test::TestAppContext> context_;
  std::unique_ptr<reporting::ReportingClient> client_;
  std::unique_ptr<AjustesState> state_;
  int changes_ = 0;
  std::vector<std::string> notices_, dialogs_;
  static inline kelvaro::test::LoopbackService* service_ = nullptr;
};

TEST_F(AjustesStateTest, OpeningReadsTheSwitchesThenBothSummariesAndAsksForTheWindowSizeAfterTheFirstFrame) {
  // The professional switch is turned off before opening, so the page must read it from the
  // preferences.
  loop_.RunToCompletion(AppPrefsManager::setPerfilProfesionalActivio(false));
  Open();
  EXPECT_TRUE(state_->isPerfilCiudadanoActivo());
  EXPECT_FALSE(state_->isPerfilProfesionalActivo());
  ASSERT_TRUE(state_->ciudadano().has_value());
  EXPECT_EQ(state_->ciudadano()->dni, "");
  EXPECT_EQ(state_->profesional()->organizacion, "Veltra Norte");
  // The window size is asked for only after the post-frame callbacks have run and afterFirstFrame
  // has been called.
  EXPECT_EQ(program_->Arguments(kBridge, "setWindowSize").size(), 0u) << "not before the first frame";
  context_->RunPostFrameCallbacks();
  state_->afterFirstFrame();
  loop_.Settle();
  const auto sizes = program_->Arguments(kBridge, "setWindowSize");
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(*sizes[0].As<EncodableMap>()->at("width").As<double>(), 550.0);
  EXPECT_EQ(*sizes[0].As<EncodableMap>()->at("height").As<double>(), 900.0);
}

TEST_F(AjustesStateTest, OneProfileAlwaysStaysShown) {
  Open();
  const std::string refused = tr("ajustes.error.must_keep_one_profile"_tr);
  const struct {
    bool professional;
    bool value;
    bool citizen_after, professional_after;
    bool refused;
  } steps[] = {
      {false, false, false, true, false},  // both on: the citizen's goes off
      {true, false, false, true, true},    // the last one on stays on
      {false, true, true, true, false},
      {true, false, true, false, false},
      {false, false, true, false, true},
  };
  // From both on: the citizen's goes off; the professional's is then refused; the citizen's comes
  // back; the professional's goes off; the citizen's is then refused. A refusal changes nothing
  // and shows one notice.
  int step = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(step++);
    notices_.clear();
    loop_.RunToCompletion(s.professional ? state_->_updateSwitchProfesional(s.value) : state_->_updateSwitchDni(s.value));
    EXPECT_EQ(state_->isPerfilCiudadanoActivo(), s.citizen_after);
    EXPECT_EQ(state_->isPerfilProfesionalActivo(), s.professional_after);
    EXPECT_EQ(notices_, s.refused ? std::vector<std::string>{refused} : std::vector<std::string>{});
    // What is stored is what is shown, on disk.
    AppPrefsManager::resetForTesting();
    loop_.RunToCompletion(AppPrefsManager::init(preferences_));
    EXPECT_EQ(AppPrefsManager::isPerfilCiudadanoActivo(), s.citizen_after);
    EXPECT_EQ(AppPrefsManager::isPerfilProfesionalActivo(), s.professional_after);
  }
}

TEST_F(AjustesStateTest, UnlinkingOutcomes) {
  // When the program fails, record and summary both stay and the scope is "native". When only the
  // record deletion fails, the summary goes but the record stays and the scope is "local".
  const struct {
    const char* name;
    bool professional;
    bool program_fails;
    bool record_deletion_fails;
    bool record_kept, summary_kept;
    const char* scope;  // the report's "failure.scope", none when nothing is reported
  } cases[] = {
      {"citizen unlinked", false, false, false, false, false, nullptr},
      {"professional unlinked", true, false, false, false, false, nullptr},
      {"program refuses", true, true, false, true, true, "native"},
      {"record cannot be deleted", false, false, true, true, false, "local"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both records are saved again in each case, because an earlier case may have removed one.
    loop_.RunToCompletion(AppPrefsManager::saveUser(kCitizenUser, false));
    loop_.RunToCompletion(AppPrefsManager::saveUser(kProfessionalUser, true));
    program_->Answer(kAuth, "desvincularCertificado",
                     c.program_fails ? MethodResponse::Error("UNLINK_FAILED", "No se pudo desvincular")
                                     : MethodResponse::Success(true));
    AjustesState::ClearUser clear_user;
    if (c.record_deletion_fails) {
      // Makes the record deletion fail with a file-system error, code 32.
      clear_user = [](bool) { return Failed<void>(std::make_exception_ptr(UiError::FileSystem("userBox held", 32))); };
    }
    Open(clear_user);
    notices_.clear();
    dialogs_.clear();
    // The service is shared by the whole suite, so only the growth from this count is checked.
    const std::size_t events_before = Events().size();
    kelvaro::test::DebugOutputCapture output;

    loop_.RunToCompletion(c.professional ? state_->_desvincularProfesional() : state_->_desvincularCiudadano());

    const auto unlinks = program_->Arguments(kAuth, "desvincularCertificado");
    ASSERT_FALSE(unlinks.empty());
    // The last unlink call must name the certificate type in capitals.
    EXPECT_EQ(*unlinks.back().As<EncodableMap>()->at("tipoCertificado").As<std::string>(),
              c.professional ? "PROFESIONAL" : "CIUDADANO");
    const auto record = c.professional ? AppPrefsManager::getProfesionalUser() : AppPrefsManager::getCiudadanoUser();
    EXPECT_EQ(record.has_value(), c.record_kept);
    const auto& summary = c.professional ? state_->profesional() : state_->ciudadano();
    EXPECT_EQ(summary.has_value(), c.summary_kept);
    const std::string type = c.professional ? "profesional" : "ciudadano";
    if (c.program_fails) {
      EXPECT_TRUE(notices_.empty());
      EXPECT_EQ(dialogs_, std::vector<std::string>{tr("ajustes.certificates.unlink_error_title"_tr) + "|" +
                                                   tr("ajustes.certificates.unlink_error_message"_tr) +
                                                   "\n\nUNLINK_FAILED: No se pudo desvincular"});
    } else {
      EXPECT_TRUE(dialogs_.empty());
      EXPECT_EQ(notices_, std::vector<std::string>{c.professional ? tr("ajustes.actions.message_2"_tr)
                                                                  : tr("ajustes.actions.message_1"_tr)});
      // A successful unlink prints the analytics event for its type.
      EXPECT_NE(output.All().find("AnalyticsService: Logging event: desvincular_" + type), std::string::npos);
    }
    if (c.scope == nullptr) {
      EXPECT_EQ(output.All().find("[ajustes] Fallo al desvincular"), std::string::npos);
    } else {
      EXPECT_NE(output.All().find("[ajustes] Fallo al desvincular " + type + ": "), std::string::npos) << output.All();
      // Reports reach the service asynchronously, so the test waits up to 30000 ms for exactly one
      // new event.
      ASSERT_TRUE(kelvaro::test::WaitUntil([&] { return Events().size() == events_before + 1; }, 30000))
          << Events().dump() << " before: " << events_before << output.All();
      const Json event = Events().back();
      EXPECT_EQ(event["tags"]["flow"], "desvincular");
      EXPECT_EQ(event["tags"]["cert.type"], type);
      EXPECT_EQ(event["tags"]["failure.scope"], c.scope);
      // The reported exception carries a non-empty stack.
      EXPECT_FALSE(event["exception"]["values"][0]["stacktrace"]["frames"].empty());
    }
    // Each case builds a fresh page and client, because a client is started only once.
    state_.reset();
    client_.reset();
  }
}

TEST_F(AjustesStateTest, LeavingThePageWhileAnUnlinkIsUnderWayShowsNothing) {
  loop_.RunToCompletion(AppPrefsManager::saveUser(kCitizenUser, false));
  Open();
  notices_.clear();
  Task<void> unlink = state_->_desvincularCiudadano();
  // The page is destroyed while its unlink is still awaiting the program.
  state_.reset();  // back, before the program answers
  loop_.RunToCompletion(unlink);
  EXPECT_TRUE(notices_.empty());
  EXPECT_TRUE(dialogs_.empty());
  // The record is still deleted after the page is gone, though nothing is shown.
  EXPECT_FALSE(AppPrefsManager::getCiudadanoUser().has_value()) << "the program unlinked it: the record goes";
}

// Every step is tried whatever failed before; the process ends only when all of them went.
TEST_F(AjustesStateTest, DeactivateAndExitEndsOnlyWhenEveryStepWent) {
  // On success the calls are: two deactivations, the OAuth session cleared, the tray destroyed,
  // then exit 0. When the deactivations fail, the sequence stops after them, with no exit.
  const struct {
    const char* name;
    bool fails;
    std::vector<std::string> calls;  // the program's calls and the exit, in order
  } cases[] = {
      {"every step succeeds", false,
       {"veltra_qsn_web_authenticator desactivarCertificado", "veltra_qsn_web_authenticator desactivarCertificado",
        "com.veltra.native_bridge clearOAuthSession", "kelvaro/tray destroy", "exit 0"}},
      {"both deactivations fail", true,
       {"veltra_qsn_web_authenticator desactivarCertificado", "veltra_qsn_web_authenticator desactivarCertificado"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The switch is turned off first, so finding it on afterwards shows the preferences were
    // reset.
    loop_.RunToCompletion(AppPrefsManager::setPerfilProfesionalActivio(false));
    program_->Answer(kAuth, "desactivarCertificado",
                     c.fails ? MethodResponse::Error("DEACTIVATE_FAILED", "sin sesión") : MethodResponse::Success(true));
    // The tray is initialized so that its destroy call is recorded.
    loop_.RunToCompletion(TrayService::instance().initialize());
    Open();
    journal_.clear();
    kelvaro::test::DebugOutputCapture output;
    // The elapsed test-clock time is recorded to measure the wait before the exit.
    const auto started = loop_.Elapsed();
    const std::optional<std::string> failed = loop_.RunToCompletion(state_->desactivarYSalir());
    std::vector<std::string> calls;
    for (const std::string& line : journal_) {
      // The tray's own updates of its icon and menu are left out.
      if (line.rfind("kelvaro/tray", 0) != 0 || line == "kelvaro/tray destroy") calls.push_back(line);
    }
    EXPECT_EQ(calls, c.calls);
    // The preferences are cleared whatever failed before.
    EXPECT_TRUE(AppPrefsManager::isPerfilProfesionalActivo());
    if (c.fails) {
      // The same error of both profiles is told once.
      EXPECT_EQ(failed, "DEACTIVATE_FAILED: sin sesión");
      // The error line is printed once for each profile, even though the returned error is told
      // once.
      const auto lines = test::PrintedLines(output.Texts(), {"❌ [DesactivarYSalir] Error: "});
      EXPECT_EQ(lines.size(), 2u) << output.All();
    } else {
      EXPECT_FALSE(failed);
      // The success path waits at least 500 ms of test clock before it exits.
      EXPECT_GE(loop_.Elapsed() - started, std::chrono::milliseconds(500));
    }
    state_.reset();
    client_.reset();
  }
}

}  // namespace
}  // namespace kelvaro::ui
