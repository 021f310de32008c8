// Linking and silent renewal from the channel call to its answer, through the real sign-in
// window, the browser layer's login form and the loopback identity service (development host on
// port 8082): the environment's OAuth manager, the login hint, the one answer of each call, the
// renewal's reuse of the kept browser and its session cookie, the refresh-token fallback after
// the silent bound, sign-ins whose completion message cannot reach the main window, and the
// clearing of both profiles' sessions.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "channel_harness.h"
#include "core/cert_parser.h"
#include "core/cert_store_manager.h"
#include "core/secure_storage.h"
#include "core/unique_handle.h"
#include "credential_write_block.h"
#include "engine/encodable_value.h"
#include "host/authenticator_handler.h"
#include "host/native_bridge_handler.h"
#include "host/oauth_redirect.h"
#include "host/silent_refresh.h"
#include "registry_test_util.h"
#include "scoped_prefix_state.h"
#include "support/cert_store_view.h"
#include "support/log_lines.h"
#include "support/loopback_service.h"
#include "support/message_pump.h"
#include "support/scoped_key_access.h"
#include "test_host.h"

namespace kelvaro {
namespace {

using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodResponse;
using nlohmann::json;
using test::PumpMessagesUntil;
using test::ScopedCredential;
using test::ScopedSetting;

constexpr char kAddress[] = "127.0.16.1";
constexpr char kClientId[] = "kelvtst";
constexpr char kDevSecret[] = "kelv_dev_secret";
constexpr char kProdSecret[] = "kelv_prod_secret_19";
constexpr char kRedirect[] = "kelvaro-test://oauth/callback";
constexpr char kAuthorizePath[] = "/trustedx-authserver/oauth/veltra";
constexpr char kTokenPath[] = "/trustedx-authserver/oauth/veltra/token";
constexpr char kLoginTitle[] = "Veltra - Iniciar sesi\xC3\xB3n";
constexpr DWORD kSilentBoundMs = 1500;

const char* const kProfileEntries[] = {
    "oauth_access_token_ciudadano",   "oauth_refresh_token_ciudadano",   "oauth_token_expiry_ciudadano",
    "oauth_access_token_profesional", "oauth_refresh_token_profesional", "oauth_token_expiry_profesional",
    "veltra_user_info_ciudadano",     "veltra_user_info_profesional",    "veltra_environment",
    "app_locale",                     "oauth_profile"};

const EncodableMap* MapOf(const MethodResponse& response) { return response.value.As<EncodableMap>(); }

std::string Text(const EncodableMap& map, const std::string& key) {
  const auto found = map.find(key);
  return found != map.end() && found->second.Is<std::string>() ? *found->second.As<std::string>() : "<none>";
}

// The token service still accepts this refresh token (it rotates them: each use ends one).
bool IsValidRefreshToken(const nlohmann::json& oauth, const std::string& token) {
  for (const auto& valid : oauth["refresh_tokens"]) {
    if (valid == token) return true;
  }
  return false;
}

std::int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class SignInFlowsTest : public ::testing::Test {
 protected:
  SignInFlowsTest() {
    for (const char* key : kProfileEntries) saved_.push_back(std::make_unique<ScopedCredential>(key, std::nullopt));
  }

  void SetUp() override {
    ASSERT_TRUE(service_.Ready());
    ASSERT_TRUE(service_.Configure({{"oauth", {{"client_id", kClientId}, {"client_secret", kDevSecret}}}}));
    test::DeleteMachineValue(L"SOFTWARE\\Veltra\\Kelvaro", L"Environment");
  }

  void TearDown() override { host_.auth_window().reset(); }


  bool SetModes(const json& modes) { return service_.SetModes(modes); }
  static json LoginForm(bool unless_session) {
    return {{"mode", "login_form"}, {"unless_session", unless_session}};
  }

  std::vector<json> RecordsOf(const std::string& path) {
    std::vector<json> found;
    for (const auto& r : service_.Records()) {
      const std::string recorded = r["path"].get<std::string>();
      if (recorded.substr(0, recorded.find('?')) == path) found.push_back(r);
    }
    return found;
  }

  // The sign-in window shows the service's login form.
  bool LoginFormShown() {
    const test::LogCursor log;
    const bool shown = PumpMessagesUntil([&] {
      const auto& window = host_.auth_window();
      return window && window->FlowPending() && window->WebView() && window->WebView()->Page().title == kLoginTitle;
    }, 15000);
    if (!shown) ADD_FAILURE() << log.Text();
    return shown;
  }

  // A person types the test user's credentials into the form and presses its button.
  void SignInThroughTheForm() {
    ASSERT_TRUE(LoginFormShown());
    EXPECT_TRUE(IsWindowVisible(host_.auth_window()->Window())) << "a linking's sign-in is shown";
    const auto webview = host_.auth_window()->WebView();
    ASSERT_TRUE(webview->SetFieldText(0, "username", "12345678Z"));
    ASSERT_TRUE(webview->SetFieldText(0, "password", "kelvaro"));
    ASSERT_TRUE(webview->ClickSubmit(0));
  }

  // Links the profile as a person does; the linking's one answer.
  std::optional<MethodResponse> Link(const char* method) {
    const test::PendingReply linking = bridge_.Start(method, EncodableMap{{"locale", "eu"}});
    SignInThroughTheForm();
    auto answer = linking.Wait();
    test::PumpMessagesFor(100);
    EXPECT_EQ(linking.answer_count(), 1);
    return answer;
  }

  MethodResponse Renew(const EncodableValue& argument = EncodableMap{{"userType", "ciudadano"}}) {
    return authenticator_.Call("refreshTokenWithCookies", argument);
  }

  static void ExpectRenewal(const MethodResponse& response, bool success, const std::string& message) {
    ASSERT_TRUE(response.IsSuccess()) << response.code << " " << response.message;
    const EncodableMap* map = MapOf(response);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->size(), 3u);
    EXPECT_EQ(map->at("success"), EncodableValue(success));
    EXPECT_EQ(Text(*map, "message"), message);
    if (!success) {
      EXPECT_EQ(Text(*map, "newToken"), "");
    }
  }

  test::LoopbackService service_{{.kind = "identity", .address = kAddress, .port = 8082, .lifetime_seconds = 300}};
  ScopedSetting citizen_host_{"CitizenHostDev", kAddress};
  ScopedSetting professional_host_{"ProfessionalHostDev", kAddress};
  ScopedSetting redirect_{"OAuthRedirectUri", kRedirect};
  ScopedSetting client_id_{"OAuthClientIdQmx2026", kClientId};
  ScopedSetting dev_secret_{"OAuthClientSecretQmx2026Dev", kDevSecret};
  ScopedSetting prod_secret_{"OAuthClientSecretQmx2026Prod", kProdSecret};
  test::SavedMachineValue environment_{L"SOFTWARE\\Veltra\\Kelvaro", L"Environment"};
  std::vector<std::unique_ptr<ScopedCredential>> saved_;
  test::TestHost host_{kClientId, kDevSecret};
  test::ChannelHarness bridge_{kNativeBridgeChannel, MakeNativeBridgeHandler(host_)};
  test::ChannelHarness authenticator_{kAuthenticatorChannel, [this] {
    // The authenticator channel's renewal, with a short bound on the hidden flows it starts.
    channels::MethodDispatcher dispatcher("Plugin method called: ");
    AddSilentRefreshOperation(dispatcher, host_, kSilentBoundMs);
    return dispatcher;
  }()};
};

TEST_F(SignInFlowsTest, SetEnvironmentStoresItAndRebuildsTheManager) {
  const std::shared_ptr<OAuthManager> first = host_.oauth_manager();
  const auto refused = bridge_.Call("setEnvironment", EncodableMap{{"environment", "Prod"}});
  ASSERT_TRUE(refused.IsError());
  EXPECT_EQ(refused.code, "INVALID_VALUE");
  EXPECT_EQ(refused.message, "environment must be 'desa' or 'prod'");
  EXPECT_EQ(host_.oauth_manager(), first);
  EXPECT_FALSE(SecureStorage::GetToken("veltra_environment"));

  const test::LogCursor log;
  const auto stored = bridge_.Call("setEnvironment", EncodableMap{{"environment", "desa"}});
  ASSERT_TRUE(stored.IsSuccess());
  EXPECT_EQ(stored.value, EncodableValue(true));
  EXPECT_EQ(SecureStorage::GetToken("veltra_environment"), "desa");
  ASSERT_NE(host_.oauth_manager(), first);
  EXPECT_TRUE(log.Contains("Reconfigured OAuth manager with DEVELOPMENT client_secret"));
  EXPECT_FALSE(log.Contains(kDevSecret));
  // The new manager authenticates with the development secret at the token endpoint.
  ASSERT_TRUE(service_.Configure({{"oauth", {{"refresh_tokens", {"rt-environment"}}}}}));
  ASSERT_TRUE(service_.ClearRecords());
  EXPECT_TRUE(host_.oauth_manager()->Refresh("rt-environment", UserType::ciudadano));
  const auto requests = RecordsOf(kTokenPath);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0]["body"].get<std::string>().find("&client_secret=" + std::string(kDevSecret)),
            std::string::npos);

  const std::shared_ptr<OAuthManager> second = host_.oauth_manager();
  test::CredentialWriteBlock block("veltra_environment");
  ASSERT_TRUE(block.blocked());
  const auto failed = bridge_.Call("setEnvironment", EncodableMap{{"environment", "prod"}});
  ASSERT_TRUE(failed.IsError());
  EXPECT_EQ(failed.code, "STORAGE_ERROR");
  EXPECT_EQ(failed.message, "Failed to save environment setting");
  EXPECT_EQ(host_.oauth_manager(), second) << "nothing else changes";
}

TEST_F(SignInFlowsTest, LinkingEitherProfileThroughTheLoginForm) {
  ASSERT_TRUE(SetModes(json::array({LoginForm(false)})));
  ASSERT_TRUE(SecureStorage::StoreToken("veltra_user_info_ciudadano", R"({"dni":"12345678Z","name":"Ane"})"));
  ASSERT_TRUE(SecureStorage::StoreToken("veltra_user_info_profesional", "not json"));
  const struct {
    const char* method;
    std::string hint;
  } cases[] = {{"vincularCertificadoCiudadano", "12345678Z"}, {"vincularCertificadoProfesional", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    ASSERT_TRUE(service_.ClearRecords());
    const test::LogCursor log;
    const auto answer = Link(c.method);
    ASSERT_TRUE(answer && answer->IsSuccess());
    ASSERT_NE(MapOf(*answer), nullptr) << "the linking summary";
    EXPECT_EQ(SecureStorage::GetToken("app_locale"), "eu");
    const auto authorize = RecordsOf(kAuthorizePath);
    ASSERT_FALSE(authorize.empty());
    const std::string path = authorize[0]["path"].get<std::string>();
    EXPECT_EQ(QueryParameter(path, "login_hint").value_or(""), c.hint);
    EXPECT_EQ(QueryParameter(path, "ui_locales"), "eu");
    EXPECT_EQ(RecordsOf(kTokenPath).size(), 1u) << "the code was exchanged";
    if (c.hint.empty()) {
      EXPECT_TRUE(log.Contains("  Could not parse user info for login_hint: "));
    }
  }
}

TEST_F(SignInFlowsTest, ASecondLinkingAnswersTheFirstOnceAndKeepsTheManagerItWasGiven) {
  ASSERT_TRUE(SetModes(json::array({LoginForm(false)})));
  // No argument at all: the default language.
  const test::PendingReply first = bridge_.Start("vincularCertificadoCiudadano");
  ASSERT_TRUE(LoginFormShown());
  EXPECT_EQ(QueryParameter(RecordsOf(kAuthorizePath).at(0)["path"].get<std::string>(), "ui_locales"), "es");
  EXPECT_FALSE(first.answered());

  const test::PendingReply second = bridge_.Start("vincularCertificadoProfesional", 42);
  ASSERT_TRUE(first.Wait());
  ASSERT_TRUE(LoginFormShown());

  // The environment replaces the manager while the second sign-in can still exchange a code
  // with the one it was given.
  const std::weak_ptr<OAuthManager> given = host_.oauth_manager();
  ASSERT_TRUE(bridge_.Call("setEnvironment", EncodableMap{{"environment", "desa"}}).IsSuccess());
  EXPECT_FALSE(given.expired());
  SignInThroughTheForm();
  ASSERT_TRUE(second.Wait());
  EXPECT_EQ(RecordsOf(kTokenPath).size(), 1u);
  host_.auth_window().reset();
  EXPECT_TRUE(given.expired());

  test::PumpMessagesFor(200);
  EXPECT_EQ(first.answer_count(), 1);
  EXPECT_EQ(second.answer_count(), 1);
}

TEST_F(SignInFlowsTest, RenewalReusesTheKeptBrowserAndItsSession) {
  ASSERT_TRUE(SetModes(json::array({LoginForm(true)})));
  ASSERT_TRUE(Link("vincularCertificadoCiudadano"));
  const AuthWebViewWindow* kept = host_.auth_window().get();
  ASSERT_TRUE(service_.ClearRecords());

  const test::LogCursor log;
  const test::PendingReply renewal =
      authenticator_.Start("refreshTokenWithCookies", EncodableMap{{"userType", "ciudadano"}});
  // One at a time, whatever the second call sends.
  ExpectRenewal(Renew("not a map"), false, "Token refresh already in progress. Please wait.");
  const auto answer = renewal.Wait();
  ASSERT_TRUE(answer);
  ExpectRenewal(*answer, true, "Token refreshed successfully");
  EXPECT_FALSE(host_.refresh_in_progress());
  EXPECT_EQ(host_.auth_window().get(), kept);
  EXPECT_TRUE(log.Contains("[WebView state] alive (kept from initial login)"));

  const auto authorize = RecordsOf(kAuthorizePath);
  ASSERT_EQ(authorize.size(), 1u);
  EXPECT_NE(authorize[0]["path"].get<std::string>().find("&_t="), std::string::npos);
  EXPECT_NE(test::RecordedHeader(authorize[0], "Cookie").find("KELVARO_IDP_SESSION="), std::string::npos);
  const json issued = service_.Configure(json::object())->at("oauth");
  EXPECT_EQ(Text(*MapOf(*answer), "newToken"), issued["access_tokens"].back().get<std::string>());
  EXPECT_EQ(SecureStorage::GetToken("oauth_access_token_ciudadano"), Text(*MapOf(*answer), "newToken"));
  const auto refresh = SecureStorage::GetToken("oauth_refresh_token_ciudadano");
  ASSERT_TRUE(refresh);
  EXPECT_TRUE(IsValidRefreshToken(issued, *refresh));
  const std::int64_t expiry = std::stoll(SecureStorage::GetToken("oauth_token_expiry_ciudadano").value_or("0"));
  EXPECT_NEAR(static_cast<double>(expiry), static_cast<double>(NowSeconds() + 3600), 60.0);

  // The user closed the kept window: the renewal makes it anew, hidden, never shown.
  DestroyWindow(host_.auth_window()->Window());
  test::PumpMessagesFor(100);
  const test::PendingReply hidden =
      authenticator_.Start("refreshTokenWithCookies", EncodableMap{{"userType", "ciudadano"}});
  ASSERT_TRUE(PumpMessagesUntil([&] { return host_.auth_window()->Window() != nullptr; }));
  bool shown = false;
  ASSERT_TRUE(PumpMessagesUntil([&] {
    const HWND window = host_.auth_window() ? host_.auth_window()->Window() : nullptr;
    shown = shown || (window != nullptr && IsWindowVisible(window));
    return hidden.answered();
  }));
  EXPECT_FALSE(shown);
  ExpectRenewal(*hidden.Wait(), true, "Token refreshed successfully");

  // A new token that cannot be stored is no renewal: the bridge would go on signing with the
  // old one. The rotated refresh token is kept all the same, the expiry is not touched.
  const auto old_expiry = SecureStorage::GetToken("oauth_token_expiry_ciudadano");
  {
    test::CredentialWriteBlock block("oauth_access_token_ciudadano");
    ASSERT_TRUE(block.blocked());
    ExpectRenewal(Renew(), false, "Silent refresh failed. Session may have expired.");
  }
  EXPECT_EQ(SecureStorage::GetToken("oauth_token_expiry_ciudadano"), old_expiry);
  const json after = service_.Configure(json::object())->at("oauth");
  const auto rotated = SecureStorage::GetToken("oauth_refresh_token_ciudadano");
  ASSERT_TRUE(rotated);
  EXPECT_NE(*rotated, *refresh);
  EXPECT_TRUE(IsValidRefreshToken(after, *rotated));
  EXPECT_FALSE(host_.refresh_in_progress());
}

TEST_F(SignInFlowsTest, RenewalFallsBackToTheRefreshTokenWhenTheSessionIsGone) {
  ASSERT_TRUE(SetModes(json::array({LoginForm(true)})));
  ASSERT_TRUE(Link("vincularCertificadoCiudadano"));
  ExpectRenewal(Renew(), true, "Token refreshed successfully");  // stores the tokens to fall back on

  // Bad arguments: nothing starts, the flag stays clear.
  const auto bad = Renew(EncodableMap{{"userType", "Ciudadano"}});
  ASSERT_TRUE(bad.IsError());
  EXPECT_EQ(bad.code, "INVALID_USER_TYPE");
  EXPECT_EQ(bad.message, "User type must be 'ciudadano' or 'profesional'");
  EXPECT_FALSE(host_.refresh_in_progress());

  // After a restart of the program there is no sign-in window, and the service's session has
  // ended: the hidden window lands on the login page and waits there until its bound.
  host_.auth_window().reset();
  ASSERT_TRUE(SetModes(json::array({LoginForm(false)})));
  const std::string stored_refresh = SecureStorage::GetToken("oauth_refresh_token_ciudadano").value_or("");
  {
    const test::LogCursor log;
    const test::PendingReply renewal =
        authenticator_.Start("refreshTokenWithCookies", EncodableMap{{"userType", "ciudadano"}});
    ASSERT_TRUE(LoginFormShown());
    EXPECT_FALSE(IsWindowVisible(host_.auth_window()->Window()));
    EXPECT_TRUE(host_.refresh_in_progress());
    const auto answer = renewal.Wait();
    ASSERT_TRUE(answer);
    ExpectRenewal(*answer, true, "Token refreshed via refresh_token fallback");
    EXPECT_FALSE(host_.refresh_in_progress());
    EXPECT_TRUE(log.Contains("[WebView state] nullptr -> recreating hidden (post-restart recovery)"));
    EXPECT_TRUE(log.Contains("Attempting HTTP-based refresh_token fallback..."));
    EXPECT_EQ(SecureStorage::GetToken("oauth_access_token_ciudadano"), Text(*MapOf(*answer), "newToken"));
    EXPECT_NE(SecureStorage::GetToken("oauth_refresh_token_ciudadano"), stored_refresh) << "rotated";
  }
  // The window made for the failed flow is discarded; the next renewal makes another.
  ASSERT_TRUE(PumpMessagesUntil([&] { return !host_.auth_window(); }, 2000));

  // The refresh token is refused too: a failure answer, and the stored tokens stay.
  ASSERT_TRUE(SetModes(json::array({LoginForm(false), {{"mode", "invalid_grant"}}})));
  std::vector<std::optional<std::string>> before;
  for (int i = 0; i < 3; ++i) before.push_back(SecureStorage::GetToken(kProfileEntries[i]));
  const test::LogCursor log;
  ExpectRenewal(Renew(), false, "Silent refresh failed. Session may have expired.");
  EXPECT_TRUE(log.Contains("[WebView state] nullptr -> recreating hidden (post-restart recovery)"));
  EXPECT_TRUE(log.Contains("HTTP-based refresh_token fallback also failed"));
  EXPECT_FALSE(host_.refresh_in_progress());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(SecureStorage::GetToken(kProfileEntries[i]), before[i]) << kProfileEntries[i];
}

TEST_F(SignInFlowsTest, RenewalDuringAnOpenLinkingIsRefusedAndChangesNothing) {
  ASSERT_TRUE(SetModes(json::array({LoginForm(false)})));
  const test::PendingReply linking = bridge_.Start("vincularCertificadoProfesional");
  ASSERT_TRUE(LoginFormShown());
  const HWND window = host_.auth_window()->Window();

  ExpectRenewal(Renew(EncodableMap{{"userType", "profesional"}}), false,
                "Token refresh already in progress. Please wait.");
  EXPECT_FALSE(host_.refresh_in_progress());
  EXPECT_TRUE(IsWindowVisible(window)) << "the window the user types in stays";
  EXPECT_EQ(host_.auth_window()->WebView()->Page().title, kLoginTitle);
  EXPECT_FALSE(linking.answered());

  SignInThroughTheForm();
  ASSERT_TRUE(linking.Wait());
  test::PumpMessagesFor(200);
  EXPECT_EQ(linking.answer_count(), 1);
}

TEST_F(SignInFlowsTest, AReplacedDiagnosticSignInLeavesTheLinkingsWindowShown) {
  ASSERT_TRUE(SetModes(json::array({LoginForm(false)})));
  const test::PendingReply diagnostic =
      bridge_.Start("startOAuth", EncodableMap{{"userType", "ciudadano"}, {"redirectUri", kRedirect}});
  ASSERT_TRUE(LoginFormShown());
  // A linking replaces the diagnostic sign-in's window; the replaced flow then completes from
  // the message loop, after the linking's window is open.
  const test::PendingReply linking = bridge_.Start("vincularCertificadoProfesional");
  const auto replaced = diagnostic.Wait();
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->code, "OAUTH_FAILED");
  SignInThroughTheForm();  // in the linking's window, still shown
  const auto answer = linking.Wait();
  ASSERT_TRUE(answer && answer->IsSuccess());
  ASSERT_NE(MapOf(*answer), nullptr);
  EXPECT_EQ(RecordsOf(kTokenPath).size(), 1u) << "the linking's code was exchanged";
}

// The main window's part of a program whose sign-in window cannot post WM_OAUTH_COMPLETE: there
// is no main window, or it lives on a thread of its own and goes away while the sign-in is open
// (the sign-in window it owned stays, and PostMessageW to the main window fails).
class UnreachableMainWindow : public HostServices {
 public:
  UnreachableMainWindow(bool has_window, std::shared_ptr<OAuthManager> manager) : manager_(std::move(manager)) {
    if (!has_window) return;
    const UniqueKernelHandle created(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    thread_ = std::thread([this, event = created.get()] {
      hwnd_ = CreateWindowExW(0, L"STATIC", L"Kelvaro", WS_OVERLAPPEDWINDOW, 10, 10, 550, 680, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
      thread_id_ = GetCurrentThreadId();
      SetEvent(event);
      MSG message;
      while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_APP) break;
        DispatchMessageW(&message);
      }
      DestroyWindow(hwnd_);
    });
    WaitForSingleObject(created.get(), 10000);
  }
  ~UnreachableMainWindow() override {
    auth_window_.reset();
    CloseMainWindow();
  }

  // The main window's thread destroys it and ends.
  void CloseMainWindow() {
    if (!thread_.joinable()) return;
    PostThreadMessageW(thread_id_, WM_APP, 0, 0);
    thread_.join();
  }

  HWND MainWindowHandle() const override { return hwnd_; }
  std::shared_ptr<OAuthManager>& oauth_manager() override { return manager_; }
  std::unique_ptr<AuthWebViewWindow>& auth_window() override { return auth_window_; }
  bool& refresh_in_progress() override { return refresh_in_progress_; }

 private:
  HWND hwnd_ = nullptr;
  DWORD thread_id_ = 0;
  std::thread thread_;
  std::shared_ptr<OAuthManager> manager_;
  std::unique_ptr<AuthWebViewWindow> auth_window_;
  bool refresh_in_progress_ = false;
};

// A completion whose message cannot be posted runs at once without a token, for each flow: the
// linking answers its failed summary, the diagnostic sign-in its error, the renewal its failure
// and clears its flag, so that the next renewal is not refused as one already under way.
TEST_F(SignInFlowsTest, ACompletionThatCannotBePostedRunsAtOnceWithoutAToken) {
  ASSERT_TRUE(SetModes(json::array({LoginForm(false)})));
  const EncodableMap citizen{{"userType", "ciudadano"}};
  const EncodableMap diagnostic{{"userType", "ciudadano"}, {"redirectUri", kRedirect}};
  const struct {
    const char* flow;
    const char* method;
    EncodableMap argument;
    bool signs_in;  // a person signs in through the form; the renewal's hidden window waits for its bound
  } flows[] = {{"linking", "vincularCertificadoCiudadano", {}, true},
               {"diagnostic sign-in", "startOAuth", diagnostic, true},
               {"renewal", "refreshTokenWithCookies", citizen, false}};
  for (const bool has_window : {false, true}) {
    for (const auto& f : flows) {
      SCOPED_TRACE(std::string(f.flow) + (has_window ? ", main window gone meanwhile" : ", no main window"));
      UnreachableMainWindow host(has_window, host_.oauth_manager());
      test::ChannelHarness bridge(kNativeBridgeChannel, MakeNativeBridgeHandler(host));
      channels::MethodDispatcher renewal("Plugin method called: ");
      AddSilentRefreshOperation(renewal, host, kSilentBoundMs);
      test::ChannelHarness authenticator(kAuthenticatorChannel, std::move(renewal));
      test::ChannelHarness& channel = f.signs_in ? bridge : authenticator;
      // Whatever the sign-in window still holds ends while the channels that answer it exist.
      struct EndSignInFirst {
        HostServices& host;
        ~EndSignInFirst() {
          host.auth_window().reset();
          test::PumpMessagesFor(100);
        }
      } end_sign_in_first{host};
      ASSERT_TRUE(service_.ClearRecords());

      const test::LogCursor log;
      const test::PendingReply call = channel.Start(f.method, f.argument);
      ASSERT_TRUE(PumpMessagesUntil([&] { return host.auth_window() && host.auth_window()->Window() != nullptr; }));
      host.CloseMainWindow();
      if (f.signs_in) {
        ASSERT_TRUE(PumpMessagesUntil([&] {
          const auto webview = host.auth_window()->WebView();
          return webview && webview->Page().title == kLoginTitle;
        }, 15000));
        const auto webview = host.auth_window()->WebView();
        ASSERT_TRUE(webview->SetFieldText(0, "username", "12345678Z"));
        ASSERT_TRUE(webview->SetFieldText(0, "password", "kelvaro"));
        ASSERT_TRUE(webview->ClickSubmit(0));
      }
      const auto answer = call.Wait(20000);
      ASSERT_TRUE(answer) << log.Text();
      test::PumpMessagesFor(100);
      EXPECT_EQ(call.answer_count(), 1);
      EXPECT_TRUE(log.Contains(" - ending the sign-in flow without a token")) << log.Text();
      if (std::string(f.flow) == "linking") {
        ASSERT_TRUE(answer->IsSuccess());
        ASSERT_NE(MapOf(*answer), nullptr);
        EXPECT_EQ(MapOf(*answer)->at("success"), EncodableValue(false));
        EXPECT_EQ(Text(*MapOf(*answer), "message"),
                  "Error de autenticacion. Comprueba tu conexion de red e intentalo de nuevo.");
        EXPECT_EQ(RecordsOf(kTokenPath).size(), 1u) << "the sign-in itself went through";
      } else if (std::string(f.flow) == "diagnostic sign-in") {
        EXPECT_EQ(answer->code, "OAUTH_FAILED");
      } else {
        ExpectRenewal(*answer, false, "Silent refresh failed. Session may have expired.");
        EXPECT_FALSE(host.refresh_in_progress());
        const auto next = authenticator.Call("refreshTokenWithCookies", citizen);
        ASSERT_TRUE(next.IsSuccess());
        EXPECT_NE(Text(*MapOf(next), "message"), "Token refresh already in progress. Please wait.");
        EXPECT_FALSE(host.refresh_in_progress());
      }
      EXPECT_FALSE(SecureStorage::GetToken("oauth_access_token_ciudadano")) << "no token was stored";
    }
  }
}

TEST_F(SignInFlowsTest, ClearOAuthSessionClearsBothProfiles) {
  EXPECT_EQ(bridge_.Call("clearOAuthSession").value, EncodableValue(true)) << "with nothing stored";

  // Both profiles linked: their certificates installed with mappings, their tokens stored.
  const auto configured = service_.Configure(json::object());
  ASSERT_TRUE(configured);
  std::vector<std::string> thumbprints;
  for (const auto& [id, profile] : {std::pair{"id-ciudadano", "ciudadano"}, std::pair{"id-profesional", "profesional"}}) {
    const auto info = CertParser::ParseCertificateFromBase64(
        (*configured)["identities"][id]["certificate"].get<std::string>());
    ASSERT_TRUE(info);
    std::string thumbprint;
    ASSERT_TRUE(CertStoreManager::AddCertificate(*info, id, "at", profile, thumbprint));
    thumbprints.push_back(thumbprint);
  }
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(SecureStorage::StoreToken(kProfileEntries[i], "value"));
  ASSERT_TRUE(SecureStorage::StoreToken("veltra_environment", "desa"));

  // A store that lists its certificates but keeps them (its certificates' key read-only): the
  // answer stays true, since the program ends after it, the tokens go, and the certificates keep
  // their mappings; the log says what stayed, never that everything was cleared.
  {
    const test::LogCursor kept;
    {
      const test::ScopedKeyAccess read_only(HKEY_CURRENT_USER, L"Software\\Microsoft\\SystemCertificates\\MY\\Certificates",
                                            L"D:P(A;;KR;;;WD)");
      ASSERT_TRUE(read_only.ok());
      EXPECT_EQ(bridge_.Call("clearOAuthSession").value, EncodableValue(true));
    }
    EXPECT_TRUE(kept.Contains("[ERROR] RemoveAllVeltraCertificates - 2 certificates stayed in the store: ")) << kept.Text();
    for (const auto& thumbprint : thumbprints) EXPECT_TRUE(kept.Contains(thumbprint + " (error 5)")) << thumbprint;
    EXPECT_TRUE(kept.Contains("[ERROR] clearOAuthSession left something behind: Some certificates or their thumbprint "
                              "mappings could not be removed\r\n"))
        << kept.Text();
    EXPECT_FALSE(kept.Contains("cleared successfully")) << kept.Text();
    const json store = test::ProbeCertStore(thumbprints);
    EXPECT_EQ(store["own"].size(), 2u) << store.dump();
    for (const auto& thumbprint : thumbprints) EXPECT_FALSE(store[thumbprint]["user_type_mapping"].is_null()) << thumbprint;
    for (int i = 0; i < 6; ++i) EXPECT_FALSE(SecureStorage::GetToken(kProfileEntries[i])) << kProfileEntries[i];
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(SecureStorage::StoreToken(kProfileEntries[i], "value"));
  }

  const test::LogCursor log;
  EXPECT_EQ(bridge_.Call("clearOAuthSession", EncodableMap{{"x", 1}}).value, EncodableValue(true));
  EXPECT_TRUE(log.Contains("OAuth tokens and certificates cleared successfully"));
  const json store = test::ProbeCertStore(thumbprints);
  ASSERT_FALSE(store.empty());
  EXPECT_EQ(store["own"], json::array());
  for (const auto& thumbprint : thumbprints) {
    EXPECT_EQ(store[thumbprint]["copies"], 0) << thumbprint;
    EXPECT_TRUE(store[thumbprint]["sign_identity_mapping"].is_null());
    EXPECT_TRUE(store[thumbprint]["user_type_mapping"].is_null());
  }
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(SecureStorage::GetToken(kProfileEntries[i])) << kProfileEntries[i];
  // What the user interface keeps of the user stays.
  EXPECT_TRUE(SecureStorage::GetToken("veltra_user_info_ciudadano"));
  EXPECT_TRUE(SecureStorage::GetToken("veltra_user_info_profesional"));
  EXPECT_EQ(SecureStorage::GetToken("veltra_environment"), "desa");
}

}  // namespace
}  // namespace kelvaro
