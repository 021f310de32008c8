// What a person meets when a page cannot be shown, against a loopback service: a form answered by
// a reset reaches the server once, an answer cut short of its Content-Length or over the size
// bound is never shown in part, and the error page's button loads again (the address that
// failed, or the page that held the form), never sending a form by itself.
#include <gtest/gtest.h>
#include <windows.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "browser/fetch_worker.h"
#include "core/encoding.h"
#include "support/internet_settings.h"
#include "support/loopback_service.h"
#include "support/message_pump.h"
#include "support/mouse_input.h"
#include "support/screenshot.h"
#include "browser_test_fixture.h"

namespace kelvaro::browser {
namespace {

constexpr char kErrorTitle[] = "No se puede acceder a esta p\xC3\xA1gina";

class ErrorPageTest : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    ShowHost();
  }

  // A person's click on the push button that shows `text`; waits for the navigation it starts.
  bool ClickButtonAndWait(const wchar_t* text) {
    for (const auto& [button, shown] : Children(controller_->ViewWindow(), L"BUTTON")) {
      if (shown != text) continue;
      const RECT r = RectIn(controller_->ViewWindow(), button);
      const size_t before = completed_.size();
      test::ClickAt(controller_->ViewWindow(), {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
      return PumpMessagesUntil([&] { return completed_.size() > before; });
    }
    ADD_FAILURE() << "no button " << WideToUtf8(text);
    return false;
  }

  // The requests the service received, as "METHOD path".
  std::vector<std::string> Received() {
    std::vector<std::string> out;
    for (const auto& r : service_->Records()) {
      out.push_back(r["method"].get<std::string>() + " " + r["path"].get<std::string>());
    }
    return out;
  }

  std::vector<std::string> PageTexts() {
    std::vector<std::string> texts;
    for (const auto& block : webview_->Page().blocks) texts.push_back(block.text);
    return texts;
  }
};

TEST_F(ErrorPageTest, ALoginAnsweredByAResetIsSentOnceAndTheButtonLoadsItsPageWithoutSendingIt) {
  const std::string form =
      "<title>Acceso</title><form method=post action=/session><label>Usuario <input name=user></label>"
      "<label>Clave <input type=password name=pass></label><button>Entrar</button></form>";
  ASSERT_TRUE(service_->SetModes(json::array({
      Respond("/login", 200, form),
      {{"mode", "reset"}, {"path", "/session"}, {"count", 1}},
      Respond("/session", 200, "<title>Dentro</title>"),
  })));
  ASSERT_TRUE(NavigateAndWait("/login?lang=es"));
  ASSERT_TRUE(webview_->SetFieldText(0, "user", "ane"));
  ASSERT_TRUE(webview_->SetFieldText(0, "pass", "clave"));
  ASSERT_TRUE(ClickButtonAndWait(L"Entrar"));
  EXPECT_FALSE(completed_.back().is_success);
  // Wine reads the reset as either (Windows: 12030, a reset).
  const int number = ErrorNumber(completed_.back());
  EXPECT_TRUE(number == 10 || number == 8) << number;
  EXPECT_EQ(webview_->Page().title, kErrorTitle);
  test::PumpMessagesFor(1500);  // time for any other route to be tried
  EXPECT_EQ(Received(), (std::vector<std::string>{"GET /login?lang=es", "POST /session"}))
      << "the form reached the server once";
  const auto texts = PageTexts();
  ASSERT_EQ(texts.size(), 6u);
  EXPECT_EQ(texts[2], service_->BaseUrl().substr(8));
  EXPECT_EQ(texts[4], "Al volver a intentarlo se carga de nuevo la p\xC3\xA1gina del formulario; el formulario no se "
                      "env\xC3\xAD" "a otra vez hasta que lo env\xC3\xAD" "es t\xC3\xBA.");
  EXPECT_TRUE(test::SaveWindowPng(host_, ScreenshotPath(L"browser-error-page-after-a-form.png")));

  // The button loads the page that held the form; the form waits for its own button.
  ASSERT_TRUE(ClickButtonAndWait(L"Volver a intentarlo"));
  EXPECT_TRUE(completed_.back().is_success);
  EXPECT_EQ(webview_->Page().title, "Acceso");
  test::PumpMessagesFor(500);
  EXPECT_EQ(Received(), (std::vector<std::string>{"GET /login?lang=es", "POST /session", "GET /login?lang=es"}));
  ASSERT_TRUE(webview_->SetFieldText(0, "user", "ane"));
  ASSERT_TRUE(webview_->SetFieldText(0, "pass", "clave"));
  ASSERT_TRUE(ClickButtonAndWait(L"Entrar"));
  EXPECT_EQ(webview_->Page().title, "Dentro");
  const auto records = service_->Records();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[3]["method"], "POST");
  EXPECT_EQ(records[3]["body"], "user=ane&pass=clave");
}

// A form whose first route fails before anything of it went out (the user's proxy does not
// answer the connection) goes on by the next route, and reaches the server once.
TEST_F(ErrorPageTest, AFormWhoseProxyCannotBeReachedGoesByTheNextRouteOnce) {
  const test::InternetSettingsOverride dead_proxy({.proxy = "127.0.10.9:1"});
  ASSERT_TRUE(dead_proxy.Applied());
  ASSERT_TRUE(service_->SetModes(json::array({
      Respond("/login", 200, "<title>Acceso</title><form method=post action=/session><input name=user>"
                             "<button>Entrar</button></form>"),
      Respond("/session", 200, "<title>Dentro</title>"),
  })));
  ASSERT_TRUE(NavigateAndWait("/login"));
  ASSERT_EQ(webview_->Page().title, "Acceso");
  ASSERT_TRUE(webview_->SetFieldText(0, "user", "ane"));
  ASSERT_TRUE(ClickButtonAndWait(L"Entrar"));
  EXPECT_TRUE(completed_.back().is_success);
  EXPECT_EQ(webview_->Page().title, "Dentro");
  EXPECT_EQ(Received(), (std::vector<std::string>{"GET /login", "POST /session"}));
}

// An answer that did not come whole, or that is larger than the browser keeps of a page, is the
// error page with its own reason; nothing of the answer shows. The button loads the address again.
TEST_F(ErrorPageTest, AnAnswerCutShortOrOverTheBoundIsAnErrorNeverPartOfAPage) {
  const std::string page =
      "<title>Acceso</title><h1>Acceso</h1><form method=post action=/session><input name=user>"
      "<button>Entrar</button></form>";
  struct Case {
    const char* what;
    json mode;
    int error_number;
    const char* reason;
    const wchar_t* screenshot;
  } const cases[] = {
      {"cut short of its Content-Length",
       {{"mode", "truncated"}, {"body", page.substr(0, page.size() - 30)}, {"content_type", "text/html"}}, 9,
       "Motivo: la respuesta del servidor ha llegado incompleta.", L"browser-error-page-cut-short.png"},
      {"a Content-Length over the bound", {{"mode", "oversized"}}, 8,
       "Motivo: la p\xC3\xA1gina es demasiado grande para mostrarla.", L"browser-error-page-too-large.png"},
      {"over the bound without a Content-Length", {{"mode", "oversized"}, {"announce", false}}, 8,
       "Motivo: la p\xC3\xA1gina es demasiado grande para mostrarla.", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    json mode = c.mode;
    mode["path"] = "/page";
    mode["count"] = 1;
    ASSERT_TRUE(service_->SetModes(json::array({mode, Respond("/page", 200, page)})));
    ASSERT_TRUE(service_->ClearRecords());
    ASSERT_TRUE(NavigateAndWait("/page?x=1"));
    EXPECT_FALSE(completed_.back().is_success);
    EXPECT_EQ(ErrorNumber(completed_.back()), c.error_number);
    EXPECT_EQ(webview_->Page().title, kErrorTitle);
    const auto texts = PageTexts();
    ASSERT_EQ(texts.size(), 6u);
    EXPECT_EQ(texts[3], c.reason);
    for (const auto& text : texts) EXPECT_EQ(text.find("Acceso"), std::string::npos) << text;
    ASSERT_EQ(webview_->Page().forms.size(), 1u) << "the retry button's, not the answer's";
    EXPECT_EQ(Children(controller_->ViewWindow(), L"EDIT").size(), 0u);
    test::PumpMessagesFor(300);
    if (c.screenshot != nullptr) {
      EXPECT_TRUE(test::SaveWindowPng(host_, ScreenshotPath(c.screenshot)));
    }

    ASSERT_TRUE(ClickButtonAndWait(L"Volver a intentarlo"));
    EXPECT_TRUE(completed_.back().is_success);
    EXPECT_EQ(webview_->Page().title, "Acceso");
    EXPECT_EQ(RecordedPaths(), (std::vector<std::string>{"/page?x=1", "/page?x=1"}));
  }
}

}  // namespace
}  // namespace kelvaro::browser

namespace kelvaro::browser {
namespace {

// The view owns its requests' threads: closing it while a server keeps silent stops the request
// without waiting out the server's silence, and the request's thread is joined once it ends
// (at once on Windows; under Wine, which goes on waiting for the server, when the server gives up).
TEST_F(ErrorPageTest, ClosingTheViewStopsARequestThatWaitsOnASilentServer) {
  ASSERT_TRUE(service_->SetModes(json::array({{{"mode", "silent"}, {"path", "/slow"}, {"seconds", 4}}})));
  ASSERT_EQ(webview_->Navigate(Utf8ToWide(service_->BaseUrl() + "/slow")), S_OK);
  ASSERT_TRUE(PumpMessagesUntil([&] { return !RecordedPaths().empty(); }));
  const ULONGLONG start = GetTickCount64();
  controller_->Close();
  controller_.reset();
  webview_.reset();  // the last owner: the view goes, and its worker joins
  const ULONGLONG took = GetTickCount64() - start;
  EXPECT_LT(took, 1000u) << took << " ms";
  EXPECT_TRUE(PumpMessagesUntil([] { return RetiredFetchThreads() == 0; }, 15000)) << "the thread is joined";
  EXPECT_TRUE(completed_.empty()) << "a closed view reports nothing";
}

}  // namespace
}  // namespace kelvaro::browser
