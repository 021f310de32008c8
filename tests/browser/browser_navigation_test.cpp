// The browser layer against a loopback service: every hop announced and cancellable, cancelled
// addresses never fetched, cookies kept in the profile folder, forms filled and submitted.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "core/encoding.h"
#include "support/loopback_service.h"
#include "support/message_pump.h"
#include "support/screenshot.h"
#include "support/test_env.h"

namespace kelvaro::browser {
namespace {

using nlohmann::json;
using test::PumpMessagesUntil;

constexpr char kAddress[] = "127.0.10.1";

json Respond(const std::string& path, int status, const std::string& body,
             const std::vector<std::pair<std::string, std::string>>& headers = {}) {
  json h = json::array();
  for (const auto& [name, value] : headers) h.push_back({name, value});
  return {{"mode", "respond"}, {"path", path}, {"status", status}, {"body", body},
          {"content_type", "text/html; charset=utf-8"}, {"headers", h}};
}

// The number the failed-navigation log line carries.
int ErrorNumber(const NavigationCompletedEventArgs& args) { return static_cast<int>(args.web_error_status); }

// A host window, an environment on a profile folder of the test's own, and one browser.
class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetScriptedFailures({});
    service_ = std::make_unique<test::LoopbackService>(test::ServiceOptions{.kind = "identity", .address = kAddress});
    ASSERT_TRUE(service_->Ready());
    folder_ = test::TempFolder() + L"profile-" + std::to_wstring(GetTickCount64());
    host_ = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(host_, nullptr);
    webview_ = MakeBrowser(folder_);
    ASSERT_TRUE(webview_);
    webview_->AddNavigationStarting([this](NavigationStartingEventArgs& args) {
      const std::string uri = WideToUtf8(args.uri);
      started_.push_back({uri, args.is_redirected});
      if (uri.find("cancel") != std::string::npos) args.cancel = true;
    });
    webview_->AddNavigationCompleted([this](const NavigationCompletedEventArgs& args) { completed_.push_back(args); });
  }
  void TearDown() override {
    SetScriptedFailures({});
    if (controller_) controller_->Close();
    if (host_ != nullptr) DestroyWindow(host_);
  }

  std::shared_ptr<WebView> MakeBrowser(const std::wstring& folder) {
    std::shared_ptr<Environment> environment;
    HRESULT env_result = E_PENDING;
    if (FAILED(CreateEnvironment(folder, [&](HRESULT hr, std::shared_ptr<Environment> e) {
          env_result = hr;
          environment = std::move(e);
        }))) {
      return nullptr;
    }
    PumpMessagesUntil([&] { return env_result != E_PENDING; });
    environment_result_ = env_result;
    if (!environment) return nullptr;
    HRESULT controller_result = E_PENDING;
    environment->CreateController(host_, [&](HRESULT hr, std::shared_ptr<Controller> c) {
      controller_result = hr;
      controller_ = std::move(c);
    });
    PumpMessagesUntil([&] { return controller_result != E_PENDING; });
    controller_result_ = controller_result;
    return controller_ ? controller_->CoreWebView() : nullptr;
  }

  bool NavigateAndWait(const std::string& path) {
    const size_t before = completed_.size();
    if (FAILED(webview_->Navigate(Utf8ToWide(service_->BaseUrl() + path)))) return false;
    return PumpMessagesUntil([&] { return completed_.size() > before; });
  }

  std::vector<std::string> RecordedPaths() {
    std::vector<std::string> paths;
    for (const auto& r : service_->Records()) paths.push_back(r["path"].get<std::string>());
    return paths;
  }

  HRESULT environment_result_ = E_PENDING;
  HRESULT controller_result_ = E_PENDING;
  std::unique_ptr<test::LoopbackService> service_;
  std::wstring folder_;
  HWND host_ = nullptr;
  std::shared_ptr<Controller> controller_;
  std::shared_ptr<WebView> webview_;
  std::vector<std::pair<std::string, bool>> started_;
  std::vector<NavigationCompletedEventArgs> completed_;
};

TEST_F(BrowserTest, AnnouncesEveryHopAndNeverFetchesACancelledOne) {
  ASSERT_TRUE(service_->SetModes(json::array({
      Respond("/start", 302, "", {{"Location", "/middle"}}),
      Respond("/middle", 303, "", {{"Location", "veltra-kelvaro://callback?code=1&state=2"}}),
      Respond("/other", 302, "", {{"Location", "/cancel-me"}}),
      Respond("/cancel-me", 200, "<title>fetched</title>"),
  })));
  ASSERT_TRUE(NavigateAndWait("/start"));
  const std::string base = service_->BaseUrl();
  ASSERT_EQ(started_.size(), 3u);
  EXPECT_EQ(started_[0], std::make_pair(base + "/start", false));
  EXPECT_EQ(started_[1], std::make_pair(base + "/middle", true));
  EXPECT_EQ(started_[2], std::make_pair(std::string("veltra-kelvaro://callback?code=1&state=2"), true));
  ASSERT_EQ(completed_.size(), 1u);
  EXPECT_FALSE(completed_[0].is_success);
  EXPECT_EQ(ErrorNumber(completed_[0]), 16) << "an address this browser cannot load is an unexpected error";

  ASSERT_TRUE(NavigateAndWait("/other"));
  EXPECT_EQ(ErrorNumber(completed_.back()), 14) << "operation canceled";
  EXPECT_EQ(RecordedPaths(), (std::vector<std::string>{"/start", "/middle", "/other"}));
}

TEST_F(BrowserTest, ShowsThePageAndKeepsItsCookiesInTheProfileFolder) {
  ASSERT_TRUE(service_->SetModes(json::array({
      Respond("/login", 200, "<html><title>Acceso</title><body><p>Hola</p></body></html>",
              {{"Set-Cookie", "SESSION=s3cr3t; Path=/; Secure; HttpOnly"}, {"Set-Cookie", "lang=eu; Max-Age=3600"}}),
      Respond("/again", 200, "<title>Otra</title>"),
  })));
  ASSERT_TRUE(NavigateAndWait("/login"));
  ASSERT_TRUE(completed_.back().is_success);
  EXPECT_EQ(completed_.back().http_status, 200);
  EXPECT_EQ(webview_->Page().title, "Acceso");
  EXPECT_EQ(WideToUtf8(webview_->Source()), service_->BaseUrl() + "/login");

  ASSERT_TRUE(NavigateAndWait("/again"));
  const auto records = service_->Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(test::RecordedHeader(records[1], "Cookie"), "SESSION=s3cr3t; lang=eu");

  // A browser made later on the same folder (as by the next start of the program) has them.
  controller_->Close();
  controller_.reset();
  webview_.reset();
  auto later = MakeBrowser(folder_);
  ASSERT_TRUE(later);
  std::vector<Cookie> cookies;
  bool answered = false;
  ASSERT_EQ(later->GetCookies(L"", [&](HRESULT hr, std::vector<Cookie> list) {
    EXPECT_EQ(hr, S_OK);
    cookies = std::move(list);
    answered = true;
  }), S_OK);
  EXPECT_FALSE(answered) << "cookies are answered through the message loop";
  ASSERT_TRUE(PumpMessagesUntil([&] { return answered; }));
  ASSERT_EQ(cookies.size(), 2u);
  EXPECT_EQ(cookies[0].name, "SESSION");
  EXPECT_TRUE(cookies[0].secure && cookies[0].http_only);
  EXPECT_EQ(cookies[0].expires, -1);
  EXPECT_EQ(cookies[1].name, "lang");
  EXPECT_GT(cookies[1].expires, 0);
}

TEST_F(BrowserTest, SubmitsAFilledFormAsAPersonWould) {
  ASSERT_TRUE(service_->SetModes(json::array({
      Respond("/form", 200,
              "<title>Acceso</title><form method=post action='/submit'>"
              "<label>Usuario <input name=user></label><label>Clave <input type=password name=pass></label>"
              "<input type=hidden name=csrf value='t&amp;k'><button>Entrar</button></form>"),
      Respond("/submit", 302, "", {{"Location", "/done"}}),
      Respond("/done", 200, "<title>Hecho</title>"),
  })));
  ASSERT_TRUE(NavigateAndWait("/form"));
  EXPECT_TRUE(webview_->SetFieldText(0, "user", "ane"));
  EXPECT_TRUE(webview_->SetFieldText(0, "pass", "p@ss w\xC3\xB6rd"));
  EXPECT_FALSE(webview_->SetFieldText(0, "csrf", "changed")) << "hidden fields are not typed into";
  // Halfway through, the person maximises the window: what was typed stays.
  controller_->SetBounds({0, 0, 1200, 900});
  const HWND user_field = FindWindowExW(controller_->ViewWindow(), nullptr, L"EDIT", nullptr);
  ASSERT_NE(user_field, nullptr);
  wchar_t typed[16] = {};
  GetWindowTextW(user_field, typed, 16);
  EXPECT_STREQ(typed, L"ane");
  EXPECT_FALSE(webview_->ClickSubmit(1));
  const size_t before = completed_.size();
  ASSERT_TRUE(webview_->ClickSubmit(0));
  ASSERT_TRUE(PumpMessagesUntil([&] { return completed_.size() > before; }));
  EXPECT_EQ(webview_->Page().title, "Hecho");
  const auto records = service_->Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1]["method"], "POST");
  EXPECT_EQ(records[1]["body"], "user=ane&pass=p%40ss+w%C3%B6rd&csrf=t%26k");
  EXPECT_EQ(test::RecordedHeader(records[1], "Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(records[2]["method"], "GET") << "a 302 after a POST continues with GET";
}

TEST_F(BrowserTest, FailedNavigationsCarryTheBrowsersErrorNumbersAndShowWhy) {
  ASSERT_TRUE(service_->SetModes(json::array({
      Respond("/denied", 401, "<title>No</title>"),
      Respond("/missing", 404, "<title>No</title>"),
      Respond("/loop", 302, "", {{"Location", "/loop"}}),
  })));
  const std::string nowhere = std::string("https://") + kAddress + ":1";
  struct Case {
    const char* what;
    std::string address;
    int error_number;
    int http_status;
    const char* title;  // the server's page, or the browser's own error page when it has none
  } const cases[] = {
      {"authentication required", service_->BaseUrl() + "/denied", 17, 401, "No"},
      {"another answer of 400 or more", service_->BaseUrl() + "/missing", 0, 404, "No"},
      {"cancelled: the page before stays", service_->BaseUrl() + "/cancel", 14, 0, "No"},
      {"too many redirects", service_->BaseUrl() + "/loop", 15, 302, "No se puede acceder a esta página"},
      {"nothing listens", nowhere + "/", 12, 0, "No se puede acceder a esta página"},
      // Markup and character references in the address are shown as they are, never read.
      {"an address with markup", nowhere + "/<h1>x</h1><form><input/name='a'></form>?a=1&copy=2&lt;", 12, 0,
       "No se puede acceder a esta página"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = completed_.size();
    ASSERT_EQ(webview_->Navigate(Utf8ToWide(c.address)), S_OK);
    ASSERT_TRUE(PumpMessagesUntil([&] { return completed_.size() > before; }));
    EXPECT_FALSE(completed_.back().is_success);
    EXPECT_EQ(ErrorNumber(completed_.back()), c.error_number);
    EXPECT_EQ(completed_.back().http_status, c.http_status);
    const HtmlPage page = webview_->Page();
    EXPECT_EQ(page.title, c.title);
    if (std::string(c.title) == "No") continue;
    // A heading, then the address that failed (the hop's, for a redirect) and the reason, as
    // plain blocks.
    const std::string failed = c.error_number == 15 ? service_->BaseUrl() + "/loop" : c.address;
    EXPECT_EQ(WideToUtf8(webview_->Source()), failed);
    EXPECT_TRUE(page.forms.empty());
    ASSERT_EQ(page.blocks.size(), 4u);
    EXPECT_EQ(page.blocks[0].kind, PageBlock::kHeading);
    EXPECT_EQ(page.blocks[0].text, "No se puede acceder a esta página");
    EXPECT_EQ(page.blocks[1].text, "No se ha podido cargar la dirección");
    EXPECT_EQ(page.blocks[2].kind, PageBlock::kText);
    EXPECT_EQ(page.blocks[2].text, failed);
    const char* reason = c.error_number == 15 ? "Motivo: la página redirige demasiadas veces o a una dirección no válida (error 15)."
                                              : "Motivo: no se puede conectar con el servidor (error 12).";
    EXPECT_EQ(page.blocks[3].text, reason);
  }
}

// A document's title is reported, never drawn: a page of a title alone looks as an empty page,
// and a page whose heading repeats its title shows that text once, where the heading is.
TEST_F(BrowserTest, APagesTitleIsNotDrawn) {
  constexpr char kTitle[] = "<title>Veltra - Iniciar sesi\xC3\xB3n</title>";
  ASSERT_TRUE(service_->SetModes(json::array({
      Respond("/empty", 200, "<html><body></body></html>"),
      Respond("/title", 200, std::string("<html><head>") + kTitle + "</head><body></body></html>"),
      Respond("/heading", 200,
              std::string("<html><head>") + kTitle + "</head><body><h1>Veltra - Iniciar sesi\xC3\xB3n</h1></body></html>"),
  })));
  ShowWindow(host_, SW_SHOW);
  RECT client{};
  GetClientRect(host_, &client);
  controller_->SetBounds(client);
  auto drawn = [&](const char* path) {
    EXPECT_TRUE(NavigateAndWait(path)) << path;
    test::PumpMessagesFor(300);
    return test::WindowPixels(controller_->ViewWindow());
  };
  const std::vector<std::uint32_t> empty = drawn("/empty");
  ASSERT_FALSE(empty.empty());
  EXPECT_EQ(drawn("/title"), empty);
  EXPECT_EQ(webview_->Page().title, "Veltra - Iniciar sesi\xC3\xB3n");
  // The same text as a heading is drawn, so the comparison above can see text.
  EXPECT_NE(drawn("/heading"), empty);
}

TEST_F(BrowserTest, ScriptedFailures) {
  SetScriptedFailures({.navigation = true});
  ASSERT_TRUE(NavigateAndWait("/anything"));
  EXPECT_FALSE(completed_.back().is_success);
  EXPECT_EQ(ErrorNumber(completed_.back()), 12) << "cannot connect";
  EXPECT_TRUE(RecordedPaths().empty());

  SetScriptedFailures({.environment_call = true});
  bool called = false;
  EXPECT_TRUE(FAILED(CreateEnvironment(folder_, [&](HRESULT, std::shared_ptr<Environment>) { called = true; })));
  test::PumpMessagesFor(100);
  EXPECT_FALSE(called);

  SetScriptedFailures({.environment = true});
  EXPECT_FALSE(MakeBrowser(folder_));
  EXPECT_EQ(environment_result_, E_FAIL);

  SetScriptedFailures({.controller = true});
  controller_.reset();
  EXPECT_FALSE(MakeBrowser(folder_));
  EXPECT_EQ(environment_result_, S_OK);
  EXPECT_EQ(controller_result_, E_FAIL);
}

TEST_F(BrowserTest, ScriptedCookieFailures) {
  SetScriptedFailures({.cookies_call = true});
  bool called = false;
  EXPECT_EQ(webview_->GetCookies(L"", [&](HRESULT, std::vector<Cookie>) { called = true; }), E_FAIL);
  test::PumpMessagesFor(100);
  EXPECT_FALSE(called) << "a failed call never answers";

  ASSERT_TRUE(service_->SetModes(json::array({Respond("/login", 200, "<title>x</title>", {{"Set-Cookie", "a=b"}})})));
  SetScriptedFailures({});
  ASSERT_TRUE(NavigateAndWait("/login"));
  SetScriptedFailures({.cookies = true});
  HRESULT result = E_PENDING;
  size_t count = 1;
  ASSERT_EQ(webview_->GetCookies(L"", [&](HRESULT hr, std::vector<Cookie> list) {
    result = hr;
    count = list.size();
  }), S_OK);
  ASSERT_TRUE(PumpMessagesUntil([&] { return result != E_PENDING; }));
  EXPECT_EQ(result, E_FAIL);
  EXPECT_EQ(count, 0u) << "a failed answer carries no cookies, though the profile has one";
}

}  // namespace
}  // namespace kelvaro::browser
