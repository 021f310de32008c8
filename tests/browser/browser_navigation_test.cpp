// The browser layer against a loopback service: every hop announced and cancellable, cancelled
// addresses never fetched, cookies kept in the profile folder, forms filled and submitted with
// the mouse or the keyboard, their controls drawn and sent as a browser does, at the display's
// scale.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "core/encoding.h"
#include "support/child_at_dpi.h"
#include "support/keyboard_input.h"
#include "support/loopback_service.h"
#include "support/message_pump.h"
#include "support/screenshot.h"
#include "support/test_env.h"
#include "browser_test_fixture.h"

namespace kelvaro::browser {
namespace {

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

  // A browser made later on the same folder in the same run (as for a silent renewal) has them;
  // the next start of the program has only the persistent one (the profile's own tests).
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
      {{"mode", "reset"}, {"path", "/reset"}},
      {{"mode", "silent"}, {"path", "/closed"}, {"seconds", 0}},  // closes at once, without an answer
  })));
  const std::string nowhere = std::string("https://") + kAddress + ":1";
  const std::string nowhere_host = std::string(kAddress) + ":1";
  const std::string service_host = service_->BaseUrl().substr(8);
  // An error number with the reason the error page gives for it; no reason for a server's page.
  struct Outcome {
    int error_number;
    const char* reason;
  };
  const Outcome cannot_connect{12, "Motivo: no se puede conectar con el servidor."};
  // Wine reads a reset, and also a connection closed without an answer, as either of these
  // (Windows: 12030 for the reset, an invalid answer for the closed connection).
  const std::vector<Outcome> reset_or_no_answer{{10, "Motivo: se ha restablecido la conexión."},
                                                {8, "Motivo: el servidor no ha enviado una respuesta válida."}};
  constexpr char kErrorPage[] = "No se puede acceder a esta página";
  struct Case {
    const char* what;
    std::string address;
    std::vector<Outcome> outcomes;  // what may come; one of them must
    int http_status;
    const char* title;  // the server's page, or the browser's own error page when it has none
    std::string host;   // on the error page
  } const cases[] = {
      {"authentication required", service_->BaseUrl() + "/denied", {{17, nullptr}}, 401, "No", ""},
      {"another answer of 400 or more", service_->BaseUrl() + "/missing", {{0, nullptr}}, 404, "No", ""},
      {"cancelled: the page before stays", service_->BaseUrl() + "/cancel", {{14, nullptr}}, 0, "No", ""},
      {"too many redirects", service_->BaseUrl() + "/loop",
       {{15, "Motivo: la página redirige demasiadas veces o a una dirección no válida."}}, 302, kErrorPage,
       service_host},
      {"nothing listens", nowhere + "/", {cannot_connect}, 0, kErrorPage, nowhere_host},
      {"the connection reset instead of an answer", service_->BaseUrl() + "/reset", reset_or_no_answer, 0, kErrorPage,
       service_host},
      {"the connection closed without an answer", service_->BaseUrl() + "/closed", reset_or_no_answer, 0, kErrorPage,
       service_host},
      // Markup and character references in the address are shown as they are, never read.
      {"an address with markup", nowhere + "/<h1>x</h1><form><input/name='a'></form>?a=1&copy=2&lt;", {cannot_connect},
       0, kErrorPage, nowhere_host},
      // Who the person is and what they typed stay off the page.
      {"an address with a sign-in hint and a password",
       std::string("https://ane:Pw-7f3k9@") + kAddress + ":1/login?login_hint=12345678Z&password=Pw-7f3k9#p=Pw-7f3k9",
       {cannot_connect}, 0, kErrorPage, nowhere_host},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = completed_.size();
    ASSERT_EQ(webview_->Navigate(Utf8ToWide(c.address)), S_OK);
    ASSERT_TRUE(PumpMessagesUntil([&] { return completed_.size() > before; }));
    EXPECT_FALSE(completed_.back().is_success);
    const int number = ErrorNumber(completed_.back());
    const auto outcome = std::find_if(c.outcomes.begin(), c.outcomes.end(),
                                      [&](const Outcome& o) { return o.error_number == number; });
    ASSERT_NE(outcome, c.outcomes.end()) << "error number " << number;
    EXPECT_EQ(completed_.back().http_status, c.http_status);
    const HtmlPage page = webview_->Page();
    EXPECT_EQ(page.title, c.title);
    if (outcome->reason == nullptr) continue;
    // A heading, then the host of the address that failed (the hop's, for a redirect), never its
    // path or query, the reason in words (the number is the log's), what to do, and the button
    // that loads again, as the page's one form. The address as the browser writes it back: markup
    // in it escaped.
    const std::string failed = number == 15 ? service_->BaseUrl() + "/loop" : ParseUrl(c.address)->ToString();
    if (std::string(c.what) != "an address with a sign-in hint and a password") {
      EXPECT_EQ(WideToUtf8(webview_->Source()), failed);
    }
    ASSERT_EQ(page.forms.size(), 1u);
    ASSERT_EQ(page.forms[0].inputs.size(), 1u);
    EXPECT_EQ(page.forms[0].inputs[0].kind, ControlKind::kSubmit);
    EXPECT_EQ(page.forms[0].inputs[0].label, "Volver a intentarlo");
    ASSERT_EQ(page.blocks.size(), 6u);
    EXPECT_EQ(page.blocks[0].kind, PageBlock::kHeading);
    EXPECT_EQ(page.blocks[0].text, kErrorPage);
    EXPECT_EQ(page.blocks[1].text, "No se ha podido cargar la dirección");
    EXPECT_EQ(page.blocks[2].kind, PageBlock::kText);
    EXPECT_EQ(page.blocks[2].text, c.host);
    for (const auto& block : page.blocks) {
      EXPECT_EQ(block.text.find("12345678Z"), std::string::npos) << block.text;
      EXPECT_EQ(block.text.find("Pw-7f3k9"), std::string::npos) << block.text;
    }
    EXPECT_EQ(page.blocks[3].text, outcome->reason);
    EXPECT_EQ(page.blocks[5].kind, PageBlock::kControl);
    if (std::string(c.what) == "the connection closed without an answer") {
      EXPECT_TRUE(test::SaveDrawnPng(controller_->ViewWindow(), ScreenshotPath(L"browser-error-page-no-answer.png")));
    }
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
  ShowHost();
  auto drawn = [&](const char* path) {
    EXPECT_TRUE(NavigateAndWait(path)) << path;
    test::PumpMessagesFor(300);
    return test::DrawnPixels(controller_->ViewWindow());
  };
  const std::vector<std::uint32_t> empty = drawn("/empty");
  ASSERT_FALSE(empty.empty());
  EXPECT_EQ(drawn("/title"), empty);
  EXPECT_EQ(webview_->Page().title, "Veltra - Iniciar sesi\xC3\xB3n");
  // The same text as a heading is drawn, so the comparison above can see text.
  EXPECT_NE(drawn("/heading"), empty);
}

// Pages sent from the keyboard alone: what the service receives is what a browser sends for the
// same keys. A field reached by Tab has its text selected, so typing replaces it.
TEST_F(BrowserTest, FormsSentFromTheKeyboardCarryWhatABrowserSends) {
  constexpr char kLogin[] =
      "<label>Usuario <input name=user></label><label>Clave <input type=password name=pass></label>";
  constexpr char kAutofocusLogin[] =
      "<label>Usuario <input name=user autofocus></label><label>Clave <input type=password name=pass></label>";
  constexpr char kButton[] = "<input type=submit value=Entrar>";
  struct Case {
    const char* what;
    std::string form;  // inside <form method=post action=/sent>
    std::vector<Step> steps;
    std::string body;
  } const cases[] = {
      {"Tab reaches the first field, Tab the next, Enter sends", std::string(kLogin) + "<input type=submit value=Entrar>",
       {Key(VK_TAB), Type(L"ane"), Key(VK_TAB), Type(L"p w"), Key(VK_RETURN)}, "user=ane&pass=p+w"},
      {"Shift+Tab goes back", std::string(kLogin) + "<input type=submit value=Entrar>",
       {Key(VK_TAB), Type(L"x"), Key(VK_TAB), ShiftKey(VK_TAB), Type(L"ane"), Key(VK_TAB), Type(L"k"), Key(VK_RETURN)},
       "user=ane&pass=k"},
      {"Shift+Tab from the page reaches the last control, Enter on the button sends it",
       std::string(kLogin) + "<button name=action value=login>Entrar</button>",
       {ShiftKey(VK_TAB), Key(VK_RETURN)}, "user=&pass=&action=login"},
      {"autofocus, Space on check boxes; checked, unchecked and value-less boxes",
       "<input name=user autofocus><label><input type=checkbox name=remember> Recordarme</label>"
       "<label>Avisos <input type=checkbox name=notify value=yes checked></label>"
       "<input type=checkbox name=terms value=ok><input type=checkbox name=kept value=1 checked>"
       "<input type=submit name=go value=Entrar>",
       {Type(L"ane"), Key(VK_TAB), Key(VK_SPACE), Key(VK_TAB), Key(VK_SPACE), Key(VK_TAB), Key(VK_TAB), Key(VK_TAB),
        Key(VK_RETURN)},
       "user=ane&remember=on&kept=1&go=Entrar"},
      {"Enter in a field sends the first submit button's name",
       "<input name=q autofocus><input type=submit name=first value=A><input type=submit name=second value=B>",
       {Type(L"x"), Key(VK_RETURN)}, "q=x&first=A"},
      {"the button that sent the form is the one sent",
       "<input name=q><input type=submit name=first value=A><input type=submit name=second value=B>",
       {Key(VK_TAB), Type(L"x"), Key(VK_TAB), Key(VK_TAB), Key(VK_RETURN)}, "q=x&second=B"},
      {"hidden fields and text-like types, in the page's order",
       "<input type=email name=mail><input type=hidden name=csrf value='t&amp;k'><input type=tel name=tel>"
       "<input type=number name=n><input type=submit>",
       {Key(VK_TAB), Type(L"a@b"), Key(VK_TAB), Type(L"600"), Key(VK_TAB), Type(L"7"), Key(VK_RETURN)},
       "mail=a%40b&csrf=t%26k&tel=600&n=7"},
      {"controls it does not draw are not sent, nor reached by Tab",
       "<input name=user><select name=lang><option value=es selected>es</option></select>"
       "<textarea name=note>hola</textarea><input type=radio name=r value=1 checked><input type=file name=f>"
       "<input type=submit name=go value=Entrar>",
       {Key(VK_TAB), Type(L"ane"), Key(VK_TAB), Key(VK_RETURN)}, "user=ane&go=Entrar"},
      {"a form of one field and no button is sent by Enter", "<input name=q>",
       {Key(VK_TAB), Type(L"x"), Key(VK_RETURN)}, "q=x"},
      // What was typed, its caret and the focus outlive whatever happens to the window.
      {"type, minimise and restore, type", std::string(kLogin) + kButton,
       {Key(VK_TAB), Type(L"ane"), Key(VK_TAB), Type(L"se"), Happens(WindowEvent::kMinimiseAndRestore), Type(L"creto"),
        Key(VK_RETURN)},
       "user=ane&pass=secreto"},
      {"autofocus: type, minimise and restore, type", std::string(kAutofocusLogin) + kButton,
       {Type(L"ane"), Key(VK_TAB), Type(L"se"), Happens(WindowEvent::kMinimiseAndRestore), Type(L"creto"),
        Key(VK_RETURN)},
       "user=ane&pass=secreto"},
      {"type, resize, type", std::string(kLogin) + kButton,
       {Key(VK_TAB), Type(L"an"), Happens(WindowEvent::kResize), Type(L"e"), Key(VK_TAB), Type(L"k"), Key(VK_RETURN)},
       "user=ane&pass=k"},
      {"autofocus: type, resize, type", std::string(kAutofocusLogin) + kButton,
       {Type(L"ane"), Key(VK_TAB), Type(L"se"), Happens(WindowEvent::kResize), Type(L"creto"), Key(VK_RETURN)},
       "user=ane&pass=secreto"},
      {"type, a change of scale, type", std::string(kLogin) + kButton,
       {Key(VK_TAB), Type(L"ane"), Key(VK_TAB), Type(L"se"), Happens(WindowEvent::kScale150), Type(L"creto"),
        Key(VK_RETURN)},
       "user=ane&pass=secreto"},
      {"autofocus: type, a change of scale, type", std::string(kAutofocusLogin) + kButton,
       {Type(L"an"), Happens(WindowEvent::kScale150), Type(L"e"), Key(VK_TAB), Type(L"k"), Key(VK_RETURN)},
       "user=ane&pass=k"},
      // Disabled, read-only and tabindex as a browser has them.
      {"a disabled field is skipped by Tab and not sent",
       "<input name=user><input name=locked value=x disabled><input type=password name=pass>" + std::string(kButton),
       {Key(VK_TAB), Type(L"ane"), Key(VK_TAB), Type(L"k"), Key(VK_RETURN)}, "user=ane&pass=k"},
      {"a box in a disabled fieldset is skipped and not sent; one in its first legend is neither",
       "<input name=user autofocus><fieldset disabled><legend><input type=checkbox name=shown checked></legend>"
       "<input type=checkbox name=boxed checked><input name=inner value=v></fieldset>"
       "<input type=submit name=go value=Entrar>",
       {Type(L"ane"), Key(VK_TAB), Key(VK_TAB), Key(VK_RETURN)}, "user=ane&shown=on&go=Entrar"},
      {"Enter sends nothing when the default button is disabled",
       "<input name=q autofocus><input type=submit name=first value=A disabled><input type=submit name=second value=B>",
       {Type(L"x"), Key(VK_RETURN), Key(VK_TAB), Key(VK_RETURN)}, "q=x&second=B"},
      {"a read-only field is reached by Tab, keeps its value and is sent",
       "<input name=user autofocus><input name=code value=ABC readonly><input type=password name=pass>" +
           std::string(kButton),
       {Type(L"ane"), Key(VK_TAB), Type(L"clave"), Key(VK_TAB), Type(L"k"), Key(VK_RETURN)},
       "user=ane&code=ABC&pass=k"},
      {"tabindex=-1 is no Tab stop and is sent",
       "<input name=user><input name=skip value=s tabindex=-1><input type=password name=pass>" + std::string(kButton),
       {Key(VK_TAB), Type(L"ane"), Key(VK_TAB), Type(L"k"), Key(VK_RETURN)}, "user=ane&skip=s&pass=k"},
      {"positive tabindex values come first, in ascending order",
       "<input name=a><input name=b tabindex=2><input name=c tabindex=1>" + std::string(kButton),
       {Key(VK_TAB), Type(L"3"), Key(VK_TAB), Type(L"2"), Key(VK_TAB), Type(L"1"), Key(VK_RETURN)}, "a=1&b=2&c=3"},
  };
  ASSERT_TRUE(service_->SetModes(json::array({Respond("/sent", 200, "<p>Enviado</p>")})));
  ShowHost();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string path = "/form" + std::to_string(i);
    ASSERT_TRUE(service_->SetModes(json::array({
        Respond(path, 200, "<h1>Acceso</h1><form method=post action=/sent>" + c.form + "</form>"),
        Respond("/sent", 200, "<p>Enviado</p>"),
    })));
    ASSERT_TRUE(NavigateAndWait(path));
    ASSERT_TRUE(service_->ClearRecords());
    const size_t before = completed_.size();
    for (const Step& step : c.steps) Apply(step);
    ASSERT_TRUE(PumpMessagesUntil([&] { return completed_.size() > before; })) << "the form was not sent";
    RestoreWindow();
    const auto records = service_->Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["path"], "/sent");
    EXPECT_EQ(records[0]["method"], "POST");
    EXPECT_EQ(records[0]["body"], c.body);
  }
}

// Check boxes are boxes with their own label's text, on the side of the box the page puts it;
// a list and a text area leave no field and no text on the page.
TEST_F(BrowserTest, CheckBoxesAreDrawnWithTheirLabelsAndListsAndTextAreasLeaveNoTrace) {
  ASSERT_TRUE(service_->SetModes(json::array({Respond(
      "/controls", 200,
      "<h1>Veltra - Iniciar sesi\xC3\xB3n</h1><form method=post action=/sent>"
      "<label>Usuario <input name=user></label>"
      "<label><input type=checkbox name=remember checked> Recordarme</label>"
      "<label>Avisos por correo <input type=checkbox name=notify></label>"
      "<input type=checkbox id=terms name=terms><label for=terms>Acepto las condiciones</label>"
      "<select name=lang><option>uno</option><option>dos</option></select>"
      "<textarea name=note>texto</textarea>"
      "<input type=submit value=Entrar></form><p>Pie de p\xC3\xA1gina</p>")})));
  ShowHost();
  ASSERT_TRUE(NavigateAndWait("/controls"));
  test::PumpMessagesFor(300);
  const HWND view = controller_->ViewWindow();
  EXPECT_TRUE(test::SaveDrawnPng(view, ScreenshotPath(L"browser-check-boxes-list-text-area.png")));

  const auto edits = Children(view, L"EDIT");
  ASSERT_EQ(edits.size(), 1u) << "only the user name is a field";
  const auto buttons = Children(view, L"BUTTON");
  struct Expected {
    const wchar_t* text;
    LONG type;
    bool text_first;
    bool checked;
  } const expected[] = {
      {L"Recordarme", BS_AUTOCHECKBOX, false, true},
      {L"Avisos por correo", BS_AUTOCHECKBOX, true, false},
      {L"Acepto las condiciones", BS_AUTOCHECKBOX, false, false},
      {L"Entrar", BS_DEFPUSHBUTTON, false, false},
  };
  ASSERT_EQ(buttons.size(), std::size(expected));
  for (size_t i = 0; i < buttons.size(); ++i) {
    SCOPED_TRACE(WideToUtf8(expected[i].text));
    const LONG style = GetWindowLongW(buttons[i].first, GWL_STYLE);
    EXPECT_EQ(buttons[i].second, expected[i].text);
    EXPECT_EQ(style & BS_TYPEMASK, expected[i].type);
    EXPECT_EQ((style & BS_LEFTTEXT) != 0, expected[i].text_first);
    EXPECT_EQ(SendMessageW(buttons[i].first, BM_GETCHECK, 0, 0) == BST_CHECKED, expected[i].checked);
  }
  for (const auto& [label, text] : Children(view, L"STATIC")) {
    EXPECT_EQ(text, L"Usuario") << "no label for anything but the field";
  }
  std::vector<std::string> texts;
  for (const auto& block : webview_->Page().blocks) {
    if (block.kind != PageBlock::kControl) texts.push_back(block.text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Veltra - Iniciar sesi\xC3\xB3n", "Pie de p\xC3\xA1gina"}));
}

// The page's fonts, fields and margins follow the DPI of its window: measured in a process of
// its own started at 100 % and at 150 %.
class BrowserAtItsScale : public BrowserTest {
 protected:
  void SetUp() override {
    // As the program's windows are: per-monitor aware.
    SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    BrowserTest::SetUp();
  }
};

// The child's part: the first field's height, the heading's text height (its rows of ink in the
// view's own drawing) and the page's left margin, into the result file.
TEST_F(BrowserAtItsScale, DISABLED_Measure) {
  ASSERT_TRUE(service_->SetModes(json::array({Respond(
      "/scaled", 200,
      "<h1>Acceso</h1><form method=post><label>Usuario <input name=user></label>"
      "<input type=submit value=Entrar></form>")})));
  ShowHost();
  ASSERT_TRUE(NavigateAndWait("/scaled"));
  test::PumpMessagesFor(200);
  const HWND view = controller_->ViewWindow();
  const HWND field = FindWindowExW(view, nullptr, L"EDIT", nullptr);
  const HWND label = FindWindowExW(view, nullptr, L"STATIC", nullptr);
  ASSERT_NE(field, nullptr);
  ASSERT_NE(label, nullptr);
  RECT field_rect{}, label_rect{};
  GetWindowRect(field, &field_rect);
  GetWindowRect(label, &label_rect);
  MapWindowPoints(nullptr, view, reinterpret_cast<POINT*>(&label_rect), 2);
  int width = 0, height = 0;
  const std::vector<std::uint32_t> pixels = test::DrawnPixels(view, &width, &height);
  ASSERT_FALSE(pixels.empty());
  // Above the label only the heading is drawn: the rows that hold its dark ink.
  int first = -1, last = -1;
  for (int y = 0; y < std::min<int>(label_rect.top, height); ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = pixels[static_cast<size_t>(y) * width + x];
      if (((p >> 16) & 0xFF) < 0x80 && ((p >> 8) & 0xFF) < 0x80 && (p & 0xFF) < 0x80) {
        if (first < 0) first = y;
        last = y;
        break;
      }
    }
  }
  std::ofstream out(test::EnvVar("KELVARO_SCALE_RESULT"));
  out << GetDpiForWindow(view) << "\n" << field_rect.bottom - field_rect.top << "\n"
      << (first < 0 ? 0 : last - first + 1) << "\n" << label_rect.left << "\n";
}

// The numbers the child wrote at `dpi`, or nothing when it could not run.
std::optional<std::vector<long>> MeasuredAtDpi(DWORD dpi) {
  auto numbers = test::NumbersFromSelfAtDpi(dpi, L"BrowserAtItsScale.DISABLED_Measure", L"KELVARO_SCALE_RESULT");
  if (numbers && numbers->size() != 4) {
    ADD_FAILURE() << "the child wrote " << numbers->size() << " numbers";
    return std::nullopt;
  }
  return numbers;
}

TEST(BrowserScaleTest, ThePageGrowsWithTheDisplaysScale) {
  const auto at_100 = MeasuredAtDpi(96);
  const auto at_150 = MeasuredAtDpi(144);
  ASSERT_TRUE(at_100 && at_150);
  EXPECT_EQ((*at_100)[0], 96);
  EXPECT_EQ((*at_150)[0], 144);
  struct Measure {
    const char* what;
    size_t index;
  } const measures[] = {{"the first field's height", 1}, {"the heading's text height", 2}, {"the margin", 3}};
  for (const auto& m : measures) {
    SCOPED_TRACE(m.what);
    const double small = static_cast<double>((*at_100)[m.index]);
    const double large = static_cast<double>((*at_150)[m.index]);
    ASSERT_GT(small, 0);
    // Whole pixels and the font's own hinting allow a pixel or two either way.
    EXPECT_NEAR(large / small, 1.5, 0.12) << small << " at 100 %, " << large << " at 150 %";
  }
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
