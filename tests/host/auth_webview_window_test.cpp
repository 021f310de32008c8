// The sign-in window with the browser layer and a loopback identity service (development host
// on port 8082): redirects, the code exchange, reuse for silent renewal, that every flow's
// completion runs exactly once whatever happens to the window, and that the main window has the
// keyboard back however a shown sign-in ends.
#include "host/auth_webview_window.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "browser/test_hooks.h"
#include "core/encoding.h"
#include "core/secure_storage.h"
#include "core/settings.h"
#include "registry_test_util.h"
#include "support/log_lines.h"
#include "support/keyboard_input.h"
#include "support/loopback_service.h"
#include "support/message_pump.h"
#include "support/screenshot.h"
#include "support/test_env.h"

namespace kelvaro {
namespace {

using nlohmann::json;
using test::PumpMessagesUntil;

constexpr char kHost[] = "127.0.10.2";
constexpr char kRedirect[] = "veltra-kelvaro-test://oauth/callback";
constexpr char kState[] = "0123456789abcdef0123456789abcdef";
constexpr char kAuthorizePath[] = "/trustedx-authserver/oauth/veltra";
constexpr char kTokenPath[] = "/trustedx-authserver/oauth/veltra/token";
constexpr wchar_t kSettingsKey[] = L"SOFTWARE\\Veltra\\Kelvaro\\Settings";

json Respond(const std::string& path, int status, const std::string& body, const std::string& location = "",
             const std::string& content_type = "text/html; charset=utf-8") {
  json headers = json::array();
  if (!location.empty()) headers.push_back({"Location", location});
  return {{"mode", "respond"}, {"path", path}, {"status", status}, {"body", body},
          {"content_type", content_type}, {"headers", headers}};
}

json TokenAnswer() {
  return Respond(kTokenPath, 200, R"({"access_token":"AT-1","refresh_token":"RT-1","expires_in":600})", "",
                 "application/json");
}

std::string RedirectTo(const std::string& query) { return std::string(kRedirect) + "?" + query; }

// The main window's part: on WM_OAUTH_COMPLETE it hands the message to the current sign-in
// window object, as the program's main window does.
struct Host {
  static Host* current;
  HWND hwnd = nullptr;
  std::unique_ptr<AuthWebViewWindow> auth;

  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_OAUTH_COMPLETE && current != nullptr) {
      AuthWebViewWindow::OnCompleteMessage(current->auth.get(), wparam, lparam);
      return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
};
Host* Host::current = nullptr;

class SignInWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    browser::SetScriptedFailures({});
    test::ServiceOptions options{.kind = "identity", .address = kHost, .port = 8082};
    service_ = std::make_unique<test::LoopbackService>(options);
    ASSERT_TRUE(service_->Ready());
    base_url_ = service_->BaseUrl();  // also once the service is stopped
    // The development host of the citizen profile is the test service; no environment entry
    // means development.
    saved_host_.emplace(kSettingsKey, L"CitizenHostDev");
    ASSERT_TRUE(test::WriteMachineText(kSettingsKey, L"CitizenHostDev", Utf8ToWide(kHost)));
    saved_environment_ = SecureStorage::GetToken("veltra_environment");
    SecureStorage::DeleteToken("veltra_environment");

    WNDCLASSW wc{};
    wc.lpfnWndProc = Host::Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KelvaroTestMainWindow";
    RegisterClassW(&wc);
    host_.hwnd = CreateWindowExW(0, wc.lpszClassName, L"main", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr,
                                 nullptr, wc.hInstance, nullptr);
    ASSERT_NE(host_.hwnd, nullptr);
    Host::current = &host_;
    manager_ = std::make_shared<OAuthManager>("", "test-client", "test-secret");
  }

  void TearDown() override {
    browser::SetScriptedFailures({});
    host_.auth.reset();
    test::PumpMessagesFor(50);  // let orphaned completions of the test run before their counters go
    Host::current = nullptr;
    if (host_.hwnd != nullptr) DestroyWindow(host_.hwnd);
    if (saved_environment_) SecureStorage::StoreToken("veltra_environment", *saved_environment_);
  }

  std::string AuthorizeUrl(const std::string& state = kState) const {
    return base_url_ + kAuthorizePath + "?response_type=code&client_id=test-client&state=" + state;
  }

  // Starts a flow on the current object (made when there is none) and counts its completions.
  void Start(bool silent = false, const std::string& language = "es", const std::string& state = kState) {
    if (!host_.auth) host_.auth = std::make_unique<AuthWebViewWindow>(host_.hwnd, silent_timeout_ms_);
    const size_t index = runs_.size();
    runs_.emplace_back();
    host_.auth->StartOAuthFlow(AuthorizeUrl(state), kRedirect, manager_, UserType::ciudadano,
                               [this, index](std::optional<veltra::OAuthToken> token) {
                                 runs_[index].count++;
                                 runs_[index].token = std::move(token);
                               },
                               language, silent);
  }

  bool WaitForRun(size_t index, unsigned timeout_ms = 20000) {
    return PumpMessagesUntil([&] { return runs_.size() > index && runs_[index].count > 0; }, timeout_ms);
  }

  // A flow on a new window object, waited for: the run's index, or nothing when it never completed.
  std::optional<size_t> RunOnNewObject(const std::string& language = "es") {
    host_.auth.reset();
    const size_t index = runs_.size();
    Start(false, language);
    if (!WaitForRun(index)) return std::nullopt;
    return index;
  }

  // The run completed once (nothing more arrives) and without a token.
  void ExpectCompletedOnceWithoutToken(size_t index) {
    test::PumpMessagesFor(100);
    EXPECT_EQ(runs_[index].count, 1);
    EXPECT_FALSE(runs_[index].token);
  }

  std::vector<json> RecordsOf(const std::string& path) {
    std::vector<json> found;
    for (const auto& r : service_->Records()) {
      const std::string recorded = r["path"].get<std::string>();
      if (recorded.substr(0, recorded.find('?')) == path) found.push_back(r);
    }
    return found;
  }

  struct Run {
    int count = 0;
    std::optional<veltra::OAuthToken> token;
  };
  std::vector<Run> runs_;
  DWORD silent_timeout_ms_ = AuthWebViewWindow::kDefaultSilentTimeoutMs;
  std::unique_ptr<test::LoopbackService> service_;
  std::string base_url_;
  std::optional<test::SavedMachineValue> saved_host_;
  std::optional<std::string> saved_environment_;
  std::shared_ptr<OAuthManager> manager_;
  Host host_;
};

TEST_F(SignInWindowTest, RedirectIsCancelledExchangedAndCompletesOnceWithTheToken) {
  ASSERT_TRUE(service_->SetModes(json::array({
      TokenAnswer(),
      Respond(kAuthorizePath, 302, "", RedirectTo("code=a%2Bb%3D%20c&state=" + std::string(kState))),
  })));
  test::LogCursor log;
  Start();
  ASSERT_TRUE(WaitForRun(0));
  test::PumpMessagesFor(200);
  ASSERT_EQ(runs_[0].count, 1);
  ASSERT_TRUE(runs_[0].token);
  EXPECT_EQ(runs_[0].token->access_token, "AT-1");
  EXPECT_EQ(runs_[0].token->refresh_token, "RT-1");

  const auto exchanges = RecordsOf(kTokenPath);
  ASSERT_EQ(exchanges.size(), 1u);
  const std::string body = exchanges[0]["body"].get<std::string>();
  EXPECT_NE(body.find("grant_type=authorization_code&code=a%2bb%3d%20c&"), std::string::npos) << body;

  // Hidden, not destroyed, and ready for the next silent renewal.
  ASSERT_NE(host_.auth->Window(), nullptr);
  EXPECT_TRUE(IsWindow(host_.auth->Window()));
  EXPECT_FALSE(IsWindowVisible(host_.auth->Window()));
  EXPECT_TRUE(host_.auth->WebView());

  EXPECT_TRUE(log.Contains("Navigation starting: " + RedirectTo("code=[REDACTED]&state=[REDACTED]")));
  EXPECT_FALSE(log.Contains("a%2Bb")) << "the code never reaches the log";
  EXPECT_FALSE(log.Contains(kState)) << "nor does the state";
  EXPECT_FALSE(log.Contains("AT-1"));
}

TEST_F(SignInWindowTest, RedirectsWithoutAUsableCodeEndWithoutAToken) {
  const std::string state = kState;
  struct Case {
    const char* what;
    std::string query;
  } const cases[] = {
      {"error parameter", "error=access_denied&state=" + state},
      {"no code", "state=" + state},
      {"empty code", "code=&state=" + state},
      {"wrong state", "code=abc&state=ffffffffffffffffffffffffffffffff"},
      {"missing state", "code=abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(service_->ClearRecords());
    ASSERT_TRUE(service_->SetModes(json::array({TokenAnswer(), Respond(kAuthorizePath, 302, "", RedirectTo(c.query))})));
    const auto index = RunOnNewObject();
    ASSERT_TRUE(index);
    ExpectCompletedOnceWithoutToken(*index);
    EXPECT_TRUE(RecordsOf(kTokenPath).empty()) << "no exchange is attempted";
    EXPECT_FALSE(IsWindowVisible(host_.auth->Window()));
  }
}

TEST_F(SignInWindowTest, ReusedBrowserNavigatesWithACacheBusterAndStaleMessagesAreIgnored) {
  ASSERT_TRUE(service_->SetModes(json::array({
      TokenAnswer(), Respond(kAuthorizePath, 302, "", RedirectTo("code=c1&state=" + std::string(kState)))})));
  Start();
  ASSERT_TRUE(WaitForRun(0));
  const std::uint64_t first_flow = host_.auth->CurrentFlow();
  ASSERT_TRUE(service_->ClearRecords());

  // A second flow on the same object, even when not silent, reuses the hidden browser.
  Start(/*silent=*/false);
  ASSERT_TRUE(WaitForRun(1));
  EXPECT_FALSE(IsWindowVisible(host_.auth->Window()));
  const auto authorize = RecordsOf(kAuthorizePath);
  ASSERT_EQ(authorize.size(), 1u);
  EXPECT_TRUE(std::regex_search(authorize[0]["path"].get<std::string>(), std::regex("&_t=\\d{13}$")))
      << authorize[0]["path"];
  EXPECT_TRUE(runs_[1].token);

  // A late message of the first flow runs nothing again.
  PostMessageW(host_.hwnd, WM_OAUTH_COMPLETE, static_cast<WPARAM>(first_flow), 0);
  test::PumpMessagesFor(200);
  EXPECT_EQ(runs_[0].count, 1);
  EXPECT_EQ(runs_[1].count, 1);
}

TEST_F(SignInWindowTest, TitleIsBasqueOnlyForExactlyEu) {
  browser::SetScriptedFailures({.controller = true});  // the window is made, its browser never
  const std::pair<const char*, const wchar_t*> cases[] = {
      {"eu", L"Kelvarua - Autentifikazioa"},
      {"EU", L"Kelvaro - Autenticaci\u00F3n"},
      {"eu-ES", L"Kelvaro - Autenticaci\u00F3n"},
      {"es", L"Kelvaro - Autenticaci\u00F3n"},
  };
  for (const auto& [language, title] : cases) {
    ASSERT_TRUE(RunOnNewObject(language));
    wchar_t text[64] = {};
    GetWindowTextW(host_.auth->Window(), text, 64);
    EXPECT_STREQ(text, title) << language;
  }
}

// This thread's sign-in windows: all of them, or those that show.
int SignInWindows(bool shown_only) {
  struct Count {
    bool shown_only;
    int windows = 0;
  } count{shown_only};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND hwnd, LPARAM param) {
        auto* count = reinterpret_cast<Count*>(param);
        wchar_t name[64] = {};
        GetClassNameW(hwnd, name, 64);
        if (std::wstring(name) == L"VeltraOAuthWindow" && (!count->shown_only || IsWindowVisible(hwnd))) ++count->windows;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&count));
  return count.windows;
}

TEST_F(SignInWindowTest, CreationFailuresCompleteAtOnceWithoutATokenAndLeaveNoWindow) {
  browser::SetScriptedFailures({.environment_call = true});
  Start();
  EXPECT_EQ(runs_[0].count, 1) << "before StartOAuthFlow returns";
  EXPECT_FALSE(runs_[0].token);
  EXPECT_EQ(SignInWindows(true), 0) << "a window without a browser stayed on screen";

  for (const browser::ScriptedFailures failure :
       {browser::ScriptedFailures{.environment = true}, browser::ScriptedFailures{.controller = true}}) {
    browser::SetScriptedFailures(failure);
    const auto index = RunOnNewObject();
    ASSERT_TRUE(index);
    ExpectCompletedOnceWithoutToken(*index);
    EXPECT_EQ(SignInWindows(true), 0) << "a window without a browser stayed on screen";
  }
  EXPECT_TRUE(RecordsOf(kTokenPath).empty());

  // The same object's next flow, with a browser to be had, shows one window with its browser.
  browser::SetScriptedFailures({});
  Start();
  ASSERT_TRUE(PumpMessagesUntil([&] { return host_.auth->WebView() != nullptr; }, 20000));
  EXPECT_EQ(SignInWindows(false), 1) << "the window without a browser is left behind";
  EXPECT_EQ(SignInWindows(true), 1);
  EXPECT_EQ(runs_.back().count, 0) << "the flow waits for its redirect";
}

TEST_F(SignInWindowTest, WithTheIdentityServiceDownTheWindowSaysWhyAndLogsTheBrowsersErrorNumber) {
  const std::string address = AuthorizeUrl();
  service_->Stop();
  const test::LogCursor log;
  Start();
  const std::string line = "\xE2\x9D\x8C Navigation FAILED with error status: 12";
  ASSERT_TRUE(PumpMessagesUntil([&] {
    const auto messages = log.Messages();
    return std::find(messages.begin(), messages.end(), line) != messages.end();
  }, 10000)) << log.Text();
  // The window shows the browser's error page, with the host that could not be reached: never
  // the address's query (its state, a sign-in hint).
  const auto page = host_.auth->WebView()->Page();
  EXPECT_EQ(page.title, "No se puede acceder a esta p\xC3\xA1gina");
  ASSERT_EQ(page.blocks.size(), 6u);
  EXPECT_EQ(page.blocks[0].text, page.title);
  EXPECT_EQ(page.blocks[2].text, std::string(kHost) + ":8082");
  for (const auto& block : page.blocks) EXPECT_EQ(block.text.find(kState), std::string::npos) << block.text;
  EXPECT_EQ(page.blocks[3].text, "Motivo: no se puede conectar con el servidor.");
  EXPECT_TRUE(IsWindowVisible(host_.auth->Window()));
  test::PumpMessagesFor(300);  // drawn
  const std::string data = test::EnvVar("KELVARO_TEST_DATA");
  if (!data.empty()) {
    const std::wstring shots = test::LoopbackService::WindowsPath(data);
    CreateDirectoryW((shots + L"\\screenshots").c_str(), nullptr);
    EXPECT_TRUE(test::SaveWindowPng(host_.auth->Window(), shots + L"\\screenshots\\sign-in-service-down.png"));
  }
  // The flow waits as before: nothing completes until the person closes the window.
  EXPECT_EQ(runs_[0].count, 0);
  DestroyWindow(host_.auth->Window());
  ASSERT_TRUE(WaitForRun(0));
  ExpectCompletedOnceWithoutToken(0);
}

TEST_F(SignInWindowTest, FlowsThatCannotReachTheRedirectStillCompleteOnce) {
  ASSERT_TRUE(service_->SetModes(json::array({Respond(kAuthorizePath, 200, "<title>Acceso</title><p>Login</p>")})));
  auto wait_for_page = [&] {
    return PumpMessagesUntil([&] { return host_.auth->WebView() && host_.auth->WebView()->Page().title == "Acceso"; });
  };

  // The user closes the sign-in window.
  Start();
  ASSERT_TRUE(wait_for_page());
  DestroyWindow(host_.auth->Window());
  ASSERT_TRUE(WaitForRun(0));

  // The main window replaces the object while a flow waits.
  host_.auth.reset();
  Start();
  ASSERT_TRUE(wait_for_page());
  host_.auth = std::make_unique<AuthWebViewWindow>(host_.hwnd);
  ASSERT_TRUE(WaitForRun(1));

  // A silent flow stays on a sign-in page past its bound.
  host_.auth.reset();
  silent_timeout_ms_ = 500;
  Start(/*silent=*/true);
  ASSERT_TRUE(WaitForRun(2, 10000));

  // A flow superseded by another on the same object.
  Start(/*silent=*/true);
  Start(/*silent=*/true);
  ASSERT_TRUE(WaitForRun(3));
  ASSERT_TRUE(WaitForRun(4, 10000));

  test::PumpMessagesFor(300);
  for (size_t i = 0; i < runs_.size(); ++i) {
    EXPECT_EQ(runs_[i].count, 1) << i;
    EXPECT_FALSE(runs_[i].token) << i;
  }
}

TEST_F(SignInWindowTest, ASecondRedirectOfOneFlowRunsNothingTwice) {
  ASSERT_TRUE(service_->SetModes(json::array({
      TokenAnswer(), Respond(kAuthorizePath, 302, "", RedirectTo("code=c1&state=" + std::string(kState)))})));
  Start();
  ASSERT_TRUE(WaitForRun(0));
  // Redirects after the flow ended: the same one again (its state is used up by the first) and
  // one without a code. Neither has a usable code, and that is what the log says.
  for (const std::string& query : {"code=c2&state=" + std::string(kState), std::string("error=access_denied")}) {
    SCOPED_TRACE(query);
    test::LogCursor log;
    host_.auth->WebView()->Navigate(Utf8ToWide(RedirectTo(query)));
    ASSERT_TRUE(PumpMessagesUntil([&] { return log.Contains("Detected OAuth redirect\r\n"); }, 5000));
    EXPECT_TRUE(log.Contains("Failed to extract authorization code from redirect"));
    EXPECT_FALSE(log.Contains("Callback is null or parent window invalid"));
  }
  test::PumpMessagesFor(300);
  EXPECT_EQ(runs_[0].count, 1);
  EXPECT_EQ(RecordsOf(kTokenPath).size(), 1u);
}

TEST_F(SignInWindowTest, ANewWindowAfterTheUserClosedOneEndsTheOldBrowser) {
  const std::string second_state = "fedcba9876543210fedcba9876543210";
  ASSERT_TRUE(service_->SetModes(json::array({TokenAnswer(), Respond(kAuthorizePath, 200, "<title>Acceso</title>")})));
  Start();
  ASSERT_TRUE(PumpMessagesUntil([&] { return host_.auth->WebView() && host_.auth->WebView()->Page().title == "Acceso"; }));
  const std::shared_ptr<browser::WebView> old_browser = host_.auth->WebView();
  DestroyWindow(host_.auth->Window());
  ASSERT_TRUE(WaitForRun(0));

  Start(false, "es", second_state);
  ASSERT_NE(host_.auth->Window(), nullptr);
  // The old browser reaches the redirect of the new flow (a navigation it still had in flight):
  // only the new browser may end the flow.
  old_browser->Navigate(Utf8ToWide(RedirectTo("code=old&state=" + second_state)));
  ASSERT_TRUE(PumpMessagesUntil([&] {
    const auto current = host_.auth->WebView();
    return current && current != old_browser && current->Page().title == "Acceso";
  }));
  test::PumpMessagesFor(300);
  EXPECT_EQ(runs_[1].count, 0);
  EXPECT_TRUE(RecordsOf(kTokenPath).empty());

  host_.auth->WebView()->Navigate(Utf8ToWide(RedirectTo("code=new&state=" + second_state)));
  ASSERT_TRUE(WaitForRun(1));
  EXPECT_TRUE(runs_[1].token);
  const auto exchanges = RecordsOf(kTokenPath);
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_NE(exchanges[0]["body"].get<std::string>().find("code=new&"), std::string::npos);
}

TEST_F(SignInWindowTest, ForgedCompletionMessagesRunNothing) {
  // Any process on the desktop can post the message to the main window: its parameters are
  // looked up, never used as they come.
  ASSERT_TRUE(service_->SetModes(json::array({Respond(kAuthorizePath, 200, "<title>Acceso</title>")})));
  Start();
  ASSERT_TRUE(PumpMessagesUntil([&] { return host_.auth->WebView() && host_.auth->WebView()->Page().title == "Acceso"; }));
  const auto waiting = static_cast<WPARAM>(host_.auth->CurrentFlow());
  const auto junk = static_cast<LPARAM>(0x0BADF00D);
  for (const WPARAM flow : {waiting + 1, static_cast<WPARAM>(-1), WPARAM{0}, waiting}) {
    PostMessageW(host_.hwnd, WM_OAUTH_COMPLETE, flow, junk);
  }
  test::PumpMessagesFor(300);
  EXPECT_EQ(runs_[0].count, 0) << "a flow still waiting for its redirect is not ended by a stranger";

  // A forged message ahead of the real one of an object replaced while its flow waits.
  PostMessageW(host_.hwnd, WM_OAUTH_COMPLETE, waiting + 1, junk);
  host_.auth = std::make_unique<AuthWebViewWindow>(host_.hwnd);
  ASSERT_TRUE(WaitForRun(0));
  test::PumpMessagesFor(200);
  EXPECT_EQ(runs_[0].count, 1);
  EXPECT_FALSE(runs_[0].token);
}

// From the keyboard: the window hands the focus it gets to the page, whose autofocus field takes
// it; Tab moves to the password and Enter sends the form.
TEST_F(SignInWindowTest, APersonSignsInThroughTheLoginForm) {
  ASSERT_TRUE(service_->SetModes(json::array({
      TokenAnswer(),
      Respond(kAuthorizePath, 200,
              "<html><head><title>Veltra - Acceso</title></head><body><h1>Acceso a Veltra</h1>"
              "<p>Introduzca su usuario y su contrase&ntilde;a.</p>"
              "<form method='post' action='/login'><label>Usuario <input name='username' autofocus></label>"
              "<label>Contrase&ntilde;a <input type='password' name='password'></label>"
              "<input type='hidden' name='state' value='" + std::string(kState) + "'>"
              "<button type='submit'>Entrar</button></form></body></html>"),
      Respond("/login", 302, "", RedirectTo("code=from-form&state=" + std::string(kState))),
  })));
  Start();
  ASSERT_TRUE(PumpMessagesUntil([&] {
    return host_.auth->WebView() && host_.auth->WebView()->Page().title == "Veltra - Acceso";
  }));
  // The person was elsewhere and comes back to the sign-in window.
  const HWND window = host_.auth->Window();
  SetFocus(host_.hwnd);
  SetFocus(window);
  const HWND view = FindWindowExW(window, nullptr, nullptr, nullptr);
  const HWND user_field = FindWindowExW(view, nullptr, L"EDIT", nullptr);
  ASSERT_NE(user_field, nullptr);
  EXPECT_EQ(GetFocus(), user_field);
  test::TypeText(window, L"ane.etxeberria");
  test::PressKey(window, VK_TAB);
  test::TypeText(window, L"s3cr3t-pass");
  test::PumpMessagesFor(300);
  EXPECT_TRUE(IsWindowVisible(host_.auth->Window()));
  const std::string data = test::EnvVar("KELVARO_TEST_DATA");
  if (!data.empty()) {
    const std::wstring shots = test::LoopbackService::WindowsPath(data);
    CreateDirectoryW((shots + L"\\screenshots").c_str(), nullptr);
    EXPECT_TRUE(test::SaveWindowPng(host_.auth->Window(), shots + L"\\screenshots\\sign-in-form.png"));
  }
  test::PressKey(window, VK_RETURN);
  ASSERT_TRUE(WaitForRun(0));
  ASSERT_TRUE(runs_[0].token);
  EXPECT_EQ(runs_[0].token->access_token, "AT-1");
  const auto login = RecordsOf("/login");
  ASSERT_EQ(login.size(), 1u);
  EXPECT_EQ(login[0]["body"], "username=ane.etxeberria&password=s3cr3t-pass&state=" + std::string(kState));
  const auto exchange = RecordsOf(kTokenPath);
  ASSERT_EQ(exchange.size(), 1u);
  EXPECT_NE(exchange[0]["body"].get<std::string>().find("code=from-form"), std::string::npos);
}

// However a shown sign-in ends, the main window the person opened it from takes the activation
// and the keyboard back, so the next key reaches it with no click. Another program's window lies
// between the two in the order of windows, as the notification area's does for the program: the
// system would hand the activation to it. A window the person went to meanwhile keeps it.
TEST_F(SignInWindowTest, TheMainWindowTakesTheKeyboardBackWhenTheSignInEnds) {
  ASSERT_TRUE(service_->SetModes(json::array({TokenAnswer(), Respond(kAuthorizePath, 200, "<title>Acceso</title>")})));
  const HWND other = CreateWindowExW(0, L"KelvaroTestMainWindow", L"another program", WS_OVERLAPPEDWINDOW, 400, 0,
                                     300, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(other, nullptr);
  ShowWindow(host_.hwnd, SW_SHOW);
  const auto navigate = [this](const std::string& query) {
    return [this, query] { host_.auth->WebView()->Navigate(Utf8ToWide(RedirectTo(query))); };
  };
  const std::string state = kState;
  struct Case {
    const char* what;
    std::function<void()> end;
    bool person_went_to_the_other_window;
  } const cases[] = {
      {"linked", navigate("code=c1&state=" + state), false},
      {"refused at the identity service", navigate("error=access_denied&state=" + state), false},
      // What the close box, Alt+F4 and the window menu's "Close" send.
      {"closed by the person", [this] { PostMessageW(host_.auth->Window(), WM_SYSCOMMAND, SC_CLOSE, 0); }, false},
      {"linked while the person is in the other window", navigate("code=c2&state=" + state), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetForegroundWindow(host_.hwnd);
    ASSERT_TRUE(PumpMessagesUntil([&] { return GetForegroundWindow() == host_.hwnd; }, 5000));
    host_.auth.reset();
    const size_t index = runs_.size();
    Start();
    ASSERT_TRUE(PumpMessagesUntil([&] {
      return host_.auth->WebView() && host_.auth->WebView()->Page().title == "Acceso" &&
             GetForegroundWindow() == host_.auth->Window();
    })) << "the sign-in window was not shown active";
    HWND expected = host_.hwnd;
    if (c.person_went_to_the_other_window) {
      ShowWindow(other, SW_SHOW);
      SetForegroundWindow(other);
      ASSERT_TRUE(PumpMessagesUntil([&] { return GetForegroundWindow() == other; }, 5000));
      expected = other;
    } else {
      SetWindowPos(other, host_.auth->Window(), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
      ASSERT_EQ(GetWindow(host_.auth->Window(), GW_HWNDNEXT), other);
      ASSERT_EQ(GetForegroundWindow(), host_.auth->Window());
    }
    c.end();
    ASSERT_TRUE(WaitForRun(index));
    test::PumpMessagesFor(200);
    EXPECT_TRUE(host_.auth->Window() == nullptr || !IsWindowVisible(host_.auth->Window()));
    EXPECT_EQ(GetForegroundWindow(), expected);
    EXPECT_EQ(GetFocus(), expected) << "the keyboard focus";
    ShowWindow(other, SW_HIDE);
  }
  DestroyWindow(other);
}

// A redirect may carry values in its fragment as in a query: the navigation's log line redacts
// them by the same rule.
TEST_F(SignInWindowTest, TheLogRedactsAFragmentsValuesAsAQuerys) {
  ASSERT_TRUE(service_->SetModes(json::array({
      TokenAnswer(),
      Respond(kAuthorizePath, 302, "", "/step#access_token=frag-secret&client_id=test-client&section"),
      Respond("/step", 302, "", RedirectTo("code=c1&state=" + std::string(kState))),
  })));
  test::LogCursor log;
  Start();
  ASSERT_TRUE(WaitForRun(0));
  EXPECT_TRUE(log.Contains("Navigation starting: " + base_url_ +
                           "/step#access_token=[REDACTED]&client_id=test-client&section"))
      << log.Text();
  EXPECT_FALSE(log.Contains("frag-secret"));
}

// A login form sent with GET puts what was typed into the address: the navigation's log line
// shows none of it, and once the redirect ends the sign-in nothing typed is left on the page.
TEST_F(SignInWindowTest, NothingTypedIsLeftInTheLogOrOnThePage) {
  ASSERT_TRUE(service_->SetModes(json::array({
      TokenAnswer(),
      Respond(kAuthorizePath, 200,
              "<title>Veltra - Acceso</title><form action='/login'><input name='username' autofocus>"
              "<input type='password' name='password'><button>Entrar</button></form>"),
      Respond("/login", 302, "", RedirectTo("code=from-get&state=" + std::string(kState))),
  })));
  test::LogCursor log;
  Start();
  ASSERT_TRUE(PumpMessagesUntil([&] {
    return host_.auth->WebView() && host_.auth->WebView()->Page().title == "Veltra - Acceso";
  }));
  const HWND window = host_.auth->Window();
  SetFocus(window);
  test::TypeText(window, L"ane.etxeberria");
  test::PressKey(window, VK_TAB);
  test::TypeText(window, L"Pw-7f3k9");
  test::PressKey(window, VK_RETURN);
  ASSERT_TRUE(WaitForRun(0));
  ASSERT_TRUE(runs_[0].token);
  const auto login = RecordsOf("/login");
  ASSERT_EQ(login.size(), 1u);
  EXPECT_EQ(login[0]["path"], "/login?username=ane.etxeberria&password=Pw-7f3k9");

  EXPECT_TRUE(log.Contains("Navigation starting: " + base_url_ + "/login?username=[REDACTED]&password=[REDACTED]"));
  EXPECT_TRUE(log.Contains("Navigation starting: " + AuthorizeUrl("[REDACTED]"))) << "the flow's own address stays";
  EXPECT_FALSE(log.Contains("Pw-7f3k9")) << "the password never reaches the log";
  EXPECT_FALSE(log.Contains("ane.etxeberria"));

  // Hidden for the next silent renewal, with an empty page.
  ASSERT_TRUE(PumpMessagesUntil([&] { return host_.auth->WebView()->Page().forms.empty(); }));
  EXPECT_FALSE(IsWindowVisible(window));
  const HWND view = FindWindowExW(window, nullptr, nullptr, nullptr);
  EXPECT_EQ(FindWindowExW(view, nullptr, L"EDIT", nullptr), nullptr) << "no field is left with what was typed";
}

}  // namespace
}  // namespace kelvaro
