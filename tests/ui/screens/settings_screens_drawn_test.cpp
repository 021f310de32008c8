// Both pages drawn and used under Wine: the settings page in both languages as the scripted
// program answers, and the problem report in a window of the engine's own view, where a person's
// clicks and typing (xdotool on the Xvfb display) fill the form and send it to the loopback mail
// service: a refusal, a reset connection and an accepted mail, each with its dialog. Screenshots
// land in test-data/screenshots.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "app_test_support.h"
#include "engine/view.h"
#include "test_app_context.h"
#include "screens/ajustes_screen.h"
#include "screens/reportar_problema_screen.h"
#include "services/app_prefs_manager.h"
#include "services/dialogs_service.h"
#include "core/encoding.h"
#include "support/loopback_service.h"
#include "support/screenshot.h"
#include "support/test_env.h"
#include "ui_test_support.h"
#include "widget_test_host.h"

namespace kelvaro::ui {
namespace {

using engine::EncodableMap;
using engine::MethodResponse;
using namespace widgets;

constexpr char kAuth[] = "veltra_qsn_web_authenticator";
constexpr char kMailAddress[] = "127.0.121.1";
// The mail service's credential at its start: Base64 of "kelvaro-mail-key:kelvaro-mail-secret".
constexpr char kMailCredential[] = "a2VsdmFyby1tYWlsLWtleTprZWx2YXJvLW1haWwtc2VjcmV0";

std::wstring ScreenshotPath(const std::string& name) {
  const std::string folder = kelvaro::test::EnvVar("KELVARO_TEST_DATA") + "/screenshots";
  std::filesystem::create_directories(kelvaro::test::WindowsPathOfUnix(folder));
  return kelvaro::test::WindowsPathOfUnix(folder + "/" + name);
}

// A frame of the surface as the engine would hand it, saved as a PNG.
void SaveFrame(Surface& surface, int width, int height, const std::string& name) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
  const KelvaroFrame frame{pixels.data(), width, height, width * 4, 1.0};
  surface.Draw(frame);
  EXPECT_TRUE(kelvaro::test::SavePixelsPng(pixels.data(), width, height, width * 4, ScreenshotPath(name))) << name;
}

using widgets::test::Find;
using widgets::test::Texts;

class ScreensDrawnTest : public test::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    program_->Answer(kAuth, "obtenerCertificadoCiudadano",
                     MethodResponse::Success(EncodableMap{{"nombre", "Ane Etxeberria Goikoetxea"}, {"dni", ""},
                                                          {"organizacion", ""}, {"sesionActiva", true}}));
    program_->Answer(kAuth, "obtenerCertificadoProfesional", MethodResponse::Success(false));
  }
};

TEST_F(ScreensDrawnTest, SettingsPageInBothLanguages) {
  for (const char* language : {"es", "eu"}) {
    SCOPED_TRACE(language);
    loop_.RunToCompletion(AppPrefsManager::setIdioma(language));
    test::TestAppContext context(language);
    widgets::test::TestHost host;
    Surface surface(host, widgets::test::SharedResources());
    surface.PushPage(std::make_shared<Spacer>());  // the page it is opened from
    surface.PushPage(MakeAjustesScreen(context));
    loop_.Settle();
    context.RunPostFrameCallbacks();
    surface.LayoutNow({550, 900});
    const std::string texts = Texts(surface.top_page());
    const TranslationRoot& tr = context.translations();
    EXPECT_NE(texts.find(tr.tr("ajustes.certificates.title"_tr)), std::string::npos) << texts;
    // The citizen's number is empty: "DNI: " and nothing; the professional profile is not linked.
    EXPECT_NE(texts.find("Ane Etxeberria Goikoetxea\nDNI: \n"), std::string::npos) << texts;
    EXPECT_NE(texts.find(tr.tr("ajustes.certificates.professional_not_linked"_tr)), std::string::npos);
    EXPECT_NE(texts.find(tr.tr("ajustes.actions.deactivateAndExit"_tr)), std::string::npos);
    SaveFrame(surface, 550, 900, std::string("settings_page_") + language + ".png");

    surface.PushPage(MakeReportarProblemaScreen(context));
    surface.LayoutNow({550, 900});
    EXPECT_NE(Texts(surface.top_page()).find(tr.tr("reportarProblema.instructions"_tr)), std::string::npos);
    SaveFrame(surface, 550, 900, std::string("report_page_") + language + ".png");

    // The top bar's back button, the first button of either page, closes the page it is on.
    for (std::size_t pages = 3; pages > 1; --pages) {
      ASSERT_EQ(surface.page_count(), pages);
      const auto buttons = Find<Button>(surface.top_page());
      ASSERT_FALSE(buttons.empty());
      const Rect back = buttons.front()->bounds();
      widgets::test::Click(surface, static_cast<int>(back.x + back.width / 2), static_cast<int>(back.y + back.height / 2));
      loop_.Settle();
    }
    EXPECT_EQ(surface.page_count(), 1u);
  }
}

// The page's language selector: the list shows the current language, and choosing the other one
// stores it and draws the page in it.
TEST_F(ScreensDrawnTest, ChoosingBasqueOnTheSettingsPage) {
  loop_.RunToCompletion(AppPrefsManager::setIdioma("es"));
  test::TestAppContext context("es");
  widgets::test::TestHost host;
  Surface surface(host, widgets::test::SharedResources());
  surface.PushPage(MakeAjustesScreen(context));
  loop_.Settle();
  surface.LayoutNow({550, 900});
  const auto dropdowns = Find<Dropdown>(surface.top_page());
  ASSERT_EQ(dropdowns.size(), 1u);
  Dropdown* language = dropdowns.front();
  const int spanish = language->selected();
  const Rect d = language->bounds();
  widgets::test::Click(surface, static_cast<int>(d.x + 10), static_cast<int>(d.y + 10));
  ASSERT_TRUE(language->open());
  surface.LayoutNow({550, 900});
  // The list opens below with one row per language; the other row than the current one.
  const int other = spanish == 0 ? 1 : 0;
  widgets::test::Click(surface, static_cast<int>(d.x + 20), static_cast<int>(d.bottom() + 4 + 4 + 8 + 30 * other));
  loop_.Settle();
  EXPECT_EQ(AppPrefsManager::getIdioma(), "eu");
  surface.LayoutNow({550, 900});
  const TranslationRoot& tr = context.translations();
  EXPECT_NE(Texts(surface.top_page()).find(tr.tr("ajustes.certificates.title"_tr)), std::string::npos);
  EXPECT_NE(Texts(surface.top_page()).find("Lotutako ziurtagiriak"), std::string::npos) << Texts(surface.top_page());
  // The top bar's back button too.
  EXPECT_EQ(WideToUtf8(Find<Button>(surface.top_page()).front()->label()), tr.tr("app.generic.back"_tr));
  SaveFrame(surface, 550, 900, "settings_page_chosen_eu.png");
}

// The page's "deactivate and exit" row, confirmed while the program refuses the deactivations:
// the program keeps running and a dialog says what failed, in either language.
TEST_F(ScreensDrawnTest, DeactivateAndExitRowRefused) {
  program_->Answer(kAuth, "desactivarCertificado",
                   MethodResponse::Error("ERROR", "Some certificates could not be removed from the certificate store"));
  for (const char* language : {"es", "eu"}) {
    SCOPED_TRACE(language);
    test::TestAppContext context(language);
    widgets::test::TestHost host;
    Surface surface(host, widgets::test::SharedResources());
    std::vector<int> exits;
    AjustesOptions options;
    options.exit = [&exits](int code) { exits.push_back(code); };
    surface.PushPage(MakeAjustesScreen(context, options));
    loop_.Settle();
    surface.LayoutNow({550, 900});
    // The last row of the page.
    const Rect row = Find<Pressable>(surface.top_page()).back()->bounds();
    widgets::test::Click(surface, static_cast<int>(row.x + row.width / 2), static_cast<int>(row.y + row.height / 2));
    loop_.Settle();
    ASSERT_TRUE(DialogsService::instance().current());
    surface.LayoutNow({550, 900});
    const Rect confirm = DialogsService::instance().current()->confirm->bounds();
    widgets::test::Click(surface, static_cast<int>(confirm.x + confirm.width / 2),
                         static_cast<int>(confirm.y + confirm.height / 2));
    ASSERT_TRUE(loop_.RunUntil([] { return !DialogsService::instance().current(); }, std::chrono::seconds(5)));
    loop_.Settle();
    EXPECT_TRUE(exits.empty());
    EXPECT_EQ(surface.dialog_count(), 1u);
    SaveFrame(surface, 550, 900, std::string("settings_deactivate_and_exit_refused_") + language + ".png");
  }
}

// The settings page from the keyboard alone, in a window shorter than the page: Tab reaches
// every control in reading order and wraps, each one scrolled into view; Space on a profile
// switch asks the page as a tap does (the last shown profile stays on); the page keys scroll; the
// deactivate-and-exit dialog opened with Enter has the focus and goes with Escape, giving the
// focus back to its row.
TEST_F(ScreensDrawnTest, SettingsPageFromTheKeyboard) {
  using widgets::test::Press;
  loop_.RunToCompletion(AppPrefsManager::setIdioma("es"));
  test::TestAppContext context("es");
  widgets::test::TestHost host;
  Surface surface(host, widgets::test::SharedResources());
  std::vector<int> exits;
  AjustesOptions options;
  options.exit = [&exits](int code) { exits.push_back(code); };
  surface.PushPage(std::make_shared<Spacer>());
  surface.PushPage(MakeAjustesScreen(context, options));
  loop_.Settle();
  constexpr float kShortHeight = 420;
  surface.LayoutNow({550, kShortHeight});
  Widget* page = surface.top_page();
  const auto switches = Find<Switch>(page);
  const auto buttons = Find<Button>(page);
  const auto rows = Find<Pressable>(page);
  const auto languages = Find<Dropdown>(page);
  ASSERT_EQ(switches.size(), 2u);
  ASSERT_EQ(buttons.size(), 2u);  // back, and the citizen's unlink (the professional is not linked)
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(languages.size(), 1u);
  const std::vector<Widget*> reading_order{buttons[0], switches[0], switches[1], buttons[1],
                                           languages[0], rows[0], rows[1]};
  const auto scroll = Find<ScrollView>(page).back();  // the page's own, under its top bar
  ASSERT_TRUE(scroll->scrolls()) << "the window is shorter than the page";
  for (int round = 0; round < 2; ++round) {  // and round again: Tab wraps
    for (std::size_t i = 0; i < reading_order.size(); ++i) {
      SCOPED_TRACE(i);
      Press(surface, VK_TAB);
      ASSERT_EQ(surface.focused(), reading_order[i]);
      EXPECT_TRUE(reading_order[i]->ShowsFocus());
      const Rect& b = reading_order[i]->bounds();
      EXPECT_GE(b.y, 0);
      EXPECT_LE(b.bottom(), kShortHeight) << "scrolled into view";
    }
  }
  SaveFrame(surface, 550, static_cast<int>(kShortHeight), "settings_keyboard_last_row_es.png");
  for (auto it = reading_order.rbegin() + 1; it != reading_order.rend(); ++it) {
    Press(surface, VK_TAB, false, true);
    ASSERT_EQ(surface.focused(), *it);
  }

  // Space on the switches: the professional profile goes off; the citizen's, the last shown, is
  // refused with the page's notice and stays on.
  Press(surface, VK_TAB);
  Press(surface, VK_TAB);
  ASSERT_EQ(surface.focused(), switches[1]);
  Press(surface, VK_SPACE);
  loop_.Settle();
  EXPECT_FALSE(switches[1]->value());
  EXPECT_FALSE(AppPrefsManager::isPerfilProfesionalActivo());
  Press(surface, VK_TAB, false, true);
  Press(surface, VK_SPACE);
  loop_.Settle();
  EXPECT_TRUE(switches[0]->value());
  EXPECT_TRUE(AppPrefsManager::isPerfilCiudadanoActivo());
  EXPECT_EQ(surface.notice_text(), context.translations().tr("ajustes.error.must_keep_one_profile"_tr));

  // The page keys scroll the page with a control focused.
  Press(surface, VK_END);
  const float end = scroll->offset();
  EXPECT_GT(end, 0);
  Press(surface, VK_HOME);
  EXPECT_EQ(scroll->offset(), 0);
  Press(surface, VK_NEXT);
  EXPECT_GT(scroll->offset(), 0);
  for (int line = 0; line < 20 && scroll->offset() > 0; ++line) Press(surface, VK_UP);  // the switch has no use for them
  EXPECT_EQ(scroll->offset(), 0);

  // Deactivate and exit from its row: Enter opens the dialog on "cancel", its safe choice, so
  // that a second Enter leaves the program running; Escape cancels too, and the row has the focus
  // again.
  Press(surface, VK_TAB, false, true);
  Press(surface, VK_TAB, false, true);
  ASSERT_EQ(surface.focused(), rows[1]);
  EXPECT_LE(rows[1]->bounds().bottom(), kShortHeight) << "scrolled into view";
  for (const std::uint32_t answer : {VK_RETURN, VK_ESCAPE}) {
    SCOPED_TRACE(answer);
    Press(surface, VK_RETURN);
    loop_.Settle();
    ASSERT_TRUE(DialogsService::instance().current());
    surface.LayoutNow({550, kShortHeight});
    EXPECT_EQ(surface.focused(), DialogsService::instance().current()->cancel.get());
    if (answer == VK_RETURN) SaveFrame(surface, 550, static_cast<int>(kShortHeight), "settings_keyboard_dialog_es.png");
    Press(surface, answer);
    loop_.Settle();
    EXPECT_FALSE(DialogsService::instance().current());
    EXPECT_EQ(surface.dialog_count(), 0u);
    EXPECT_EQ(surface.focused(), rows[1]);
    EXPECT_TRUE(exits.empty());
  }
}

// A person's input on the X display: xdotool with these arguments (the caller waits for their
// effect: Wine's handle of a Unix process does not wait for it).
void Xdotool(const std::string& arguments) {
  std::wstring command = L"/usr/bin/xdotool " + Utf8ToWide(arguments);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(L"/usr/bin/xdotool", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
      << GetLastError();
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

// The report page in a window of the engine's view; the test's loop runs between messages.
class ReportWindow {
 public:
  ReportWindow(TestLoop& loop, AppContext& context, ReportSources sources)
      : loop_(loop), surface_(host_, widgets::test::SharedResources()) {
    view_ = engine::View::Create(550, 900);
    EXPECT_NE(view_, nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KelvaroReportTestWindow";
    RegisterClassExW(&wc);
    RECT frame{0, 0, 550, 900};
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    window_ = CreateWindowExW(0, wc.lpszClassName, L"Kelvaro", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10,
                              frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, wc.hInstance, nullptr);
    EXPECT_NE(window_, nullptr) << "no window: is there a display?";
    HWND content = view_->GetNativeWindow();
    SetParent(content, window_);
    MoveWindow(content, 0, 0, 550, 900, TRUE);
    ShowWindow(content, SW_SHOW);
    view_->SetInputHandler([this](const KelvaroInputEvent& e) { surface_.HandleInput(e); });
    // The page it was opened from stays below it.
    surface_.PushPage(std::make_shared<Spacer>());
    surface_.PushPage(MakeReportarProblemaScreen(context, std::move(sources)));
    Pump([] { return true; });
  }
  ~ReportWindow() {
    view_.reset();
    if (window_ != nullptr) DestroyWindow(window_);
  }

  Surface& surface() { return surface_; }

  // Messages, the loop and frames until done (at most 20 s).
  bool Pump(const std::function<bool()>& done) {
    const ULONGLONG deadline = GetTickCount64() + 20000;
    for (;;) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      loop_.RunUntilIdle();
      if (host_.frame_requests != drawn_ || first_) {
        first_ = false;
        drawn_ = host_.frame_requests;
        view_->Render([this](const KelvaroFrame& f) { surface_.Draw(f); });
      }
      if (done()) return true;
      if (GetTickCount64() > deadline) return false;
      Sleep(10);
    }
  }

  // A point of the page on the screen (the view's scale is 1).
  POINT ScreenPoint(Point at) {
    POINT p{static_cast<LONG>(at.x), static_cast<LONG>(at.y)};
    ClientToScreen(view_->GetNativeWindow(), &p);
    return p;
  }
  // The centre of a widget on the screen.
  POINT ScreenPoint(Widget* widget) {
    const Rect& b = widget->bounds();
    return ScreenPoint(Point{b.x + b.width / 2, b.y + b.height / 2});
  }

  // Clicks into the field and types the text there, as a person would.
  void TypeInto(TextField* field, const std::string& text) {
    const POINT p = ScreenPoint(field);
    Xdotool("mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) + " click 1");
    ASSERT_TRUE(Pump([&] { return field->IsFocused(); }));
    // Wine does not wait for a Unix program: wait for what it typed instead.
    Xdotool("type --delay 20 \"" + text + "\"");
    ASSERT_TRUE(Pump([&] { return field->text() == text; })) << field->text();
  }

  void Shot(const std::string& name) {
    Pump([] { return true; });
    EXPECT_TRUE(kelvaro::test::SaveWindowPng(view_->GetNativeWindow(), ScreenshotPath(name))) << name;
  }

 private:
  TestLoop& loop_;
  widgets::test::TestHost host_;
  Surface surface_;
  std::unique_ptr<engine::View> view_;
  HWND window_ = nullptr;
  int drawn_ = 0;
  bool first_ = true;
};

TEST_F(ScreensDrawnTest, APersonFillsInTheReportAndSendsItThroughEachOutcome) {
  kelvaro::test::LoopbackService mail({.kind = "mail", .address = kMailAddress, .lifetime_seconds = 300});
  ASSERT_TRUE(mail.Ready());
  const std::string log_folder = WideToUtf8(test::FreshFolder().wstring());
  ReportSources sources;
  sources.application = [] { return std::optional<ApplicationVersion>(ApplicationVersion{"1.4.2", "57"}); };
  sources.settings = [base = mail.BaseUrl()] {
    return problem_report::MailSettings{base, kMailCredential,
                                        {"kelvaro@soporte.test", {"uno@soporte.test", "dos@soporte.test"}}};
  };
  sources.log_folder = [log_folder] { return std::optional<std::string>(log_folder); };
  test::TestAppContext context("es");
  ReportWindow window(loop_, context, sources);
  Widget* page = window.surface().top_page();
  const auto fields = Find<TextField>(page);
  ASSERT_EQ(fields.size(), 4u);
  Button* send = Find<Button>(page).back();
  EXPECT_FALSE(send->enabled()) << "nothing typed yet";

  window.TypeInto(fields[0], "Ane <Etxeberria>");
  window.TypeInto(fields[1], "ane@example.test");
  window.TypeInto(fields[2], " ");  // a blank counts as filled
  window.TypeInto(fields[3], "No firma");
  Xdotool("key Return");
  ASSERT_TRUE(window.Pump([&] { return fields[3]->text() == "No firma\n"; })) << fields[3]->text();
  Xdotool("type --delay 20 \"desde ayer\"");
  ASSERT_TRUE(window.Pump([&] { return fields[3]->text() == "No firma\ndesde ayer" && send->enabled(); }))
      << fields[3]->text();
  EXPECT_EQ(fields[0]->text(), "Ane <Etxeberria>");
  window.Shot("report_typed_es.png");
  // Tab from the description reaches the send button, and Shift+Tab comes back to the field,
  // which takes what is typed then.
  Xdotool("key Tab");
  ASSERT_TRUE(window.Pump([&] { return send->IsFocused(); }));
  EXPECT_FALSE(fields[3]->IsFocused());
  window.Shot("report_keyboard_send_es.png");
  Xdotool("key shift+Tab");
  ASSERT_TRUE(window.Pump([&] { return fields[3]->IsFocused(); }));
  Xdotool("type --delay 20 x");
  ASSERT_TRUE(window.Pump([&] { return fields[3]->text() == "No firma\ndesde ayerx"; })) << fields[3]->text();
  Xdotool("key BackSpace Tab");
  ASSERT_TRUE(window.Pump([&] { return fields[3]->text() == "No firma\ndesde ayer" && send->IsFocused(); }));

  auto click = [&](Widget* widget) {
    const POINT p = window.ScreenPoint(widget);
    Xdotool("mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) + " click 1");
  };
  const struct {
    const char* name;
    nlohmann::json modes;
    const char* shot;
    bool accepted;
    // Sent with Enter on the focused button (the focus comes back to it when the dialog goes).
    bool keyboard;
  } outcomes[] = {
      {"refused", {{{"mode", "unauthorized"}}}, "report_dialog_401_es.png", false, true},
      {"connection reset", {{{"mode", "reset"}}}, "report_dialog_unexpected_es.png", false, true},
      // A slow service: the button is disabled and busy while the mail is on its way.
      {"slow, then closed", {{{"mode", "silent"}, {"seconds", 3}}}, nullptr, false, false},
      {"accepted", nlohmann::json::array(), "report_dialog_success_es.png", true, false},
  };
  for (const auto& o : outcomes) {
    SCOPED_TRACE(o.name);
    ASSERT_TRUE(mail.SetModes(o.modes));
    if (o.keyboard) {
      ASSERT_TRUE(send->IsFocused());
      Xdotool("key Return");
    } else {
      click(send);
    }
    ASSERT_TRUE(window.Pump([&] { return send->busy() || window.surface().dialog_count() == 1; }));
    if (o.shot == nullptr) {
      EXPECT_TRUE(send->busy());
      EXPECT_FALSE(send->enabled());
      window.Shot("report_sending_es.png");
    }
    ASSERT_TRUE(window.Pump([&] { return window.surface().dialog_count() == 1; }));
    EXPECT_FALSE(send->busy());
    if (o.shot != nullptr) window.Shot(o.shot);
    // The dialog's one button, reached with the keyboard.
    Xdotool("key Tab");
    Sleep(300);
    Xdotool("key Return");
    ASSERT_TRUE(window.Pump([&] { return window.surface().dialog_count() == 0; }));
    if (!o.accepted) {
      EXPECT_EQ(window.surface().top_page(), page) << "the error dialog closes itself only";
      EXPECT_EQ(fields[0]->text(), "Ane <Etxeberria>") << "the form keeps its values";
      EXPECT_TRUE(send->enabled());
    }
  }
  EXPECT_NE(window.surface().top_page(), page) << "accepting the success dialog closes the page";

  // What the service accepted: the typed values, escaped in the HTML part, unchanged in the
  // subject, and no attachments from an empty log folder.
  const auto messages = mail.Configure(nlohmann::json::object())->at("messages");
  ASSERT_EQ(messages.size(), 1u);
  const auto& message = messages[0]["Messages"][0];
  EXPECT_NE(message["Subject"].get<std::string>().find("(Ane <Etxeberria>)"), std::string::npos);
  const std::string html = message["HTMLPart"].get<std::string>();
  EXPECT_NE(html.find("<p><b>Nombre Usuario:</b> Ane &lt;Etxeberria&gt;</p>"), std::string::npos) << html;
  EXPECT_NE(html.find("<p><b>Resumen Problema:</b>  </p>"), std::string::npos) << html;
  EXPECT_NE(html.find("No firma<br/>desde ayer</p>"), std::string::npos) << html;
  EXPECT_NE(html.find("Version: 1.4.2, Build: 57"), std::string::npos) << html;
  EXPECT_FALSE(message.contains("Attachments"));
}

// A real double click (two presses of the X display's button) on a word of a field selects
// that word, and what is typed next replaces it.
TEST_F(ScreensDrawnTest, ADoubleClickInAFieldSelectsTheWord) {
  test::TestAppContext context("es");
  ReportWindow window(loop_, context, ReportSources{});
  TextField* name = Find<TextField>(window.surface().top_page()).front();
  const std::wstring typed = L"Ane Etxeberria Goikoetxea";
  window.TypeInto(name, WideToUtf8(typed));
  // The middle of "Etxeberria", where the field draws it (its text starts 10 pixels in).
  const Rect b = name->bounds();
  const float from = MeasureSpan(widgets::test::SharedResources(), typed, 0, 4, styles::Body());
  const float to = MeasureSpan(widgets::test::SharedResources(), typed, 0, 14, styles::Body());
  const POINT p = window.ScreenPoint(Point{b.x + 10 + (from + to) / 2, b.y + b.height / 2});
  Xdotool("mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) + " click --repeat 2 1");
  ASSERT_TRUE(window.Pump([&] { return name->editor().SelectedText() == L"Etxeberria"; }))
      << WideToUtf8(name->editor().SelectedText());
  window.Shot("report_double_click_es.png");
  Xdotool("type --delay 20 Agirre");
  ASSERT_TRUE(window.Pump([&] { return name->text() == "Ane Agirre Goikoetxea"; })) << name->text();
}

}  // namespace
}  // namespace kelvaro::ui
