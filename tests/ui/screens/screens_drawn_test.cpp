// The home page drawn under Wine and used with clicks and keys through the widget kit, with a
// model of the program behind both channels: the cards (unlinked, linked active and inactive,
// hover), the banner in Spanish and Basque, the confirmation dialog normal and busy, a notice,
// and the footer's deactivate-and-exit in its order. With the program's own handlers answering
// from the prefix's vault and "MY" store, that store refusing for real: the power button, a
// linking and the session limits refused, and deactivate-and-exit refused from the footer and the
// settings page, each followed by cards and a tray that show what can sign; a profile unlinked or
// hidden on the settings page, shown so on the cards once the page is left, and an unlinking the
// store refuses, which leaves it linked to be tried again. Screenshots land in
// test-data/screenshots.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "app/app_tree.h"
#include "core/encoding.h"
#include "runtime/test_loop.h"
#include "screens/ajustes_screen.h"
#include "screens/home_screen.h"
#include "screens/settings_page_seam.h"
#include "linked_profile.h"
#include "screens/real_program_end.h"
#include "screens/screen_test_support.h"
#include "services/app_prefs_manager.h"
#include "services/dialogs_service.h"
#include "services/program_channels.h"
#include "services/veltra_qsn_web_authenticator.h"
#include "support/screenshot.h"
#include "support/test_env.h"
#include "test_app_context.h"
#include "ui_test_support.h"
#include "widget_test_host.h"

namespace kelvaro::ui {
namespace {

using namespace std::chrono_literals;
using namespace widgets;
using test::ProgramModel;
using widgets::test::Click;
using widgets::test::Move;
using widgets::test::Press;

constexpr int kWidth = 550, kHeight = 900;

Point Centre(const Widget& w) { return {w.bounds().x + w.bounds().width / 2, w.bounds().y + w.bounds().height / 2}; }
void ClickOn(Surface& surface, const Widget& w) {
  const Point p = Centre(w);
  Click(surface, static_cast<int>(p.x), static_cast<int>(p.y));
}

class ScreensDrawnTest : public testing::Test {
 protected:
  void SetUp() override {
    ui::test::ResetServices();
    loop_.RunToCompletion(AppPrefsManager::init(ui::test::FreshFolder() / "prefs.json"));
    ProgramChannels::attach(program_.end);
  }
  void TearDown() override {
    SetSettingsPageFactory({});
    home_.reset();
    context_.reset();
    loop_.Settle();
    ProgramChannels::attach(nullptr);
    program_end_.reset();
    professional_.reset();
    citizen_.reset();
  }
  // Each case of a table starts from nothing: a new program, preferences and screen.
  void Restart() {
    TearDown();
    SetUp();
    program_.Reset();
    ProgramChannels::attach(program_.end);
    journal_.clear();
    tray_.clear();
  }

  HomeScreen& Open(const Locale& locale = kSpanish) {
    context_ = std::make_unique<ui::test::TestAppContext>(locale);
    CertificadosDependencies deps;
    deps.steady_now = [this] { return loop_.Elapsed(); };
    // The tray as the screen and the user records set it.
    auto tray = [this](std::string status) {
      tray_.push_back(std::move(status));
      return Completed();
    };
    deps.set_tray_status = tray;
    AppPrefsManager::setTrayStatusUpdater(tray);
    ProcessEnd end{[this] {
                     journal_.push_back("dispose tray");
                     return Completed();
                   },
                   [this](int code) { journal_.push_back("exit " + std::to_string(code)); }};
    home_ = std::make_unique<HomeScreen>(*context_, widgets::test::AssetRoot(), deps, end);
    loop_.RunUntilIdle();
    Draw();
    return *home_;
  }
  // Draws a frame as the engine hands it (and runs what waits for the frame).
  void Draw() {
    pixels_.assign(static_cast<std::size_t>(kWidth) * kHeight, 0);
    home_->Draw(KelvaroFrame{pixels_.data(), kWidth, kHeight, kWidth * 4, 1.0});
    context_->RunPostFrameCallbacks();
    loop_.RunUntilIdle();
  }
  void Shot(const char* name) {
    Draw();
    const std::string folder = kelvaro::test::EnvVar("KELVARO_TEST_DATA") + "/screenshots";
    std::filesystem::create_directories(kelvaro::test::WindowsPathOfUnix(folder));
    EXPECT_TRUE(kelvaro::test::SavePixelsPng(pixels_.data(), kWidth, kHeight, kWidth * 4,
                                             kelvaro::test::WindowsPathOfUnix(folder + "/" + name)));
  }
  Surface& surface() { return home_->surface(); }
  // The program's handlers answer from the stores, where the citizen profile is linked.
  test::LinkedCitizen& CitizenLinkedInTheStores() {
    citizen_ = std::make_unique<test::LinkedCitizen>();
    program_end_ = std::make_unique<test::RealProgramEnd>();
    program_end_->Serve(program_);
    return *citizen_;
  }
  // And the professional profile linked beside it, its session ended.
  test::LinkedProfessional& ProfessionalLinkedInTheStoresToo() {
    professional_ = std::make_unique<test::LinkedProfessional>();
    return *professional_;
  }
  // The footer's "settings" opens the settings page as the program makes it, with the test's end.
  void UseTheSettingsPage() {
    SetSettingsPageFactory([this](AppContext& context, Surface&, CertificadosReload reload) {
      AjustesOptions options;
      options.exit = [this](int code) { journal_.push_back("exit " + std::to_string(code)); };
      options.reload_certificados = std::move(reload);
      return MakeAjustesScreen(context, std::move(options));
    });
  }
  const std::shared_ptr<Widget>& FooterExit() { return home_->certificados().footer()->child()->children()[2]; }
  const std::shared_ptr<Widget>& FooterSettings() { return home_->certificados().footer()->child()->children()[0]; }
  // Whether the citizen card shows a session that can sign (its power button green).
  bool CitizenCardActive() {
    const auto& power = home_->certificados().citizenCard().power;
    return power != nullptr && power->active();
  }
  // A load of the home screen, as when the application is resumed.
  void Load() {
    const int queries = program_.Count("obtenerCertificadoCiudadano");
    home_->onLifecycle(true);
    loop_.RunUntilIdle();
    Draw();
    EXPECT_EQ(program_.Count("obtenerCertificadoCiudadano"), queries + 1) << "no load ran";
  }
  // What the program's state query says of a profile now.
  std::optional<Certificado> ProgramState(TipoCertificado tipo = TipoCertificado::CIUDADANO) {
    VeltraQsnWebAuthenticator authenticator;
    return loop_.RunToCompletion(tipo == TipoCertificado::CIUDADANO ? authenticator.obtenerCertificadoCiudadano()
                                                                     : authenticator.obtenerCertificadoProfesional());
  }
  // Footer, "deactivate and exit", confirmed.
  void DeactivateAndExit() {
    ClickOn(surface(), *FooterExit());
    loop_.RunUntilIdle();
    Draw();
    ASSERT_TRUE(DialogsService::instance().current());
    ClickOn(surface(), *DialogsService::instance().current()->confirm);
  }
  // Footer, "settings": the page on top, loaded and drawn.
  void OpenSettings() {
    ClickOn(surface(), *FooterSettings());
    loop_.RunUntilIdle();
    Draw();
    ASSERT_NE(surface().top_page(), home_->certificados().page().get()) << "the settings page did not open";
  }
  // The settings page's top bar, its first button: back on the certificates screen.
  void GoBack() {
    ClickOn(surface(), *widgets::test::Find<Button>(surface().top_page()).front());
    loop_.RunUntilIdle();
    Draw();
    ASSERT_EQ(surface().top_page(), home_->certificados().page().get()) << "still on the settings page";
  }
  // Footer, "settings", then the page's last row, "deactivate and exit", confirmed.
  void DeactivateAndExitFromSettings() {
    OpenSettings();
    ClickOn(surface(), *widgets::test::Find<Pressable>(surface().top_page()).back());
    loop_.RunUntilIdle();
    Draw();
    ASSERT_TRUE(DialogsService::instance().current());
    ClickOn(surface(), *DialogsService::instance().current()->confirm);
  }
  // The texts of the dialog on top, reached as a person reaches it: Tab to its button.
  std::string TopDialogTexts() {
    Press(surface(), VK_TAB);
    Widget* top = surface().focused();
    if (top == nullptr) return "";
    while (top->parent() != nullptr) top = top->parent();
    std::string all;
    Collect(top, all);
    return all;
  }
  static void Collect(Widget* widget, std::string& all) {
    if (auto* text = dynamic_cast<Text*>(widget)) all += WideToUtf8(text->text()) + "\n";
    for (const auto& child : widget->children()) Collect(child.get(), all);
  }
  std::vector<std::string> Deactivations() {
    auto lines = program_.Journal();
    std::erase_if(lines, [](const std::string& l) { return l.rfind("desactivarCertificado", 0) != 0; });
    return lines;
  }
  std::vector<std::string> Sent() {
    auto lines = program_.Journal();
    std::erase_if(lines, [](const std::string& l) { return l.rfind("obtener", 0) == 0 || l.rfind("set", 0) == 0; });
    return lines;
  }

  TestLoop loop_;
  ProgramModel program_;
  std::unique_ptr<ui::test::TestAppContext> context_;
  std::unique_ptr<HomeScreen> home_;
  std::vector<std::uint32_t> pixels_;
  std::vector<std::string> journal_;
  std::vector<std::string> tray_;
  std::unique_ptr<test::LinkedCitizen> citizen_;
  std::unique_ptr<test::LinkedProfessional> professional_;
  std::unique_ptr<test::RealProgramEnd> program_end_;
};

constexpr char kStoreRefusal[] = "ERROR: Some certificates could not be removed from the certificate store";

TEST_F(ScreensDrawnTest, UnlinkedCardsAndBannerInBothLanguages) {
  HomeScreen& home = Open();
  const auto& citizen = home.certificados().citizenCard();
  ASSERT_TRUE(citizen.widget);
  EXPECT_FALSE(citizen.power);
  EXPECT_EQ(program_.Count("setWindowHeight"), 1);  // after the first frame, with the banner
  Shot("home_unlinked_banner_es.png");

  // A tap anywhere on an unlinked card links that profile.
  program_.end->ClearReceived();
  ClickOn(surface(), *citizen.widget);
  loop_.RunUntilIdle();
  EXPECT_EQ(program_.Count("vincularCertificadoCiudadano"), 1);

  // Stored in Basque, as the program starts in Basque: the page and its selector agree.
  Restart();
  loop_.RunToCompletion(AppPrefsManager::setIdioma("eu"));
  Open(kBasque);
  const std::string texts = widgets::test::Texts(surface().top_page());
  for (const char* basque : {"Instalazioa osatu da!", "Hizkuntza:", "Herritar-ziurtagiria", "Lotu ziurtagiria"}) {
    EXPECT_NE(texts.find(basque), std::string::npos) << basque << " in:\n" << texts;
  }
  const auto selectors = widgets::test::Find<Dropdown>(surface().top_page());
  ASSERT_EQ(selectors.size(), 1u);
  EXPECT_EQ(selectors[0]->selected(), 1) << "Euskara";
  Shot("home_unlinked_banner_eu.png");
}

TEST_F(ScreensDrawnTest, LinkedCardsActiveInactiveAndHover) {
  program_.citizen = ProgramModel::Active("Ane Etxeberria Goikoetxea", "");
  program_.professional = Certificado{"Jon Agirre", "87654321X", "Ekaitz Ingeniaritza", false};
  HomeScreen& home = Open();
  EXPECT_FALSE(home.certificados().state()._showBanner);
  const auto citizen = home.certificados().citizenCard().power;
  const auto professional = home.certificados().professionalCard().power;
  ASSERT_TRUE(citizen && professional);
  EXPECT_TRUE(citizen->active());
  EXPECT_FALSE(professional->active());
  Shot("home_linked_active_inactive.png");

  const Point p = Centre(*professional);
  surface().HandleInput(Move(static_cast<int>(p.x), static_cast<int>(p.y)));
  EXPECT_TRUE(professional->hovered());
  EXPECT_EQ(professional->cursor(), Cursor::kHand);
  Shot("home_linked_hover.png");

  // The inactive profile's power button links it again, with the primary button only.
  program_.end->ClearReceived();
  for (const int other_button : {2, 3}) {
    surface().HandleInput(widgets::test::Down(static_cast<int>(p.x), static_cast<int>(p.y), other_button));
    surface().HandleInput(widgets::test::Up(static_cast<int>(p.x), static_cast<int>(p.y), other_button));
  }
  loop_.RunUntilIdle();
  EXPECT_EQ(program_.Count("vincularCertificadoProfesional"), 0);
  ClickOn(surface(), *professional);
  loop_.RunUntilIdle();
  EXPECT_EQ(program_.Count("vincularCertificadoProfesional"), 1);
}

// The first screen from the keyboard alone, at 125 % in a window shorter than the page: after a
// click on an empty spot, Tab reaches the banner's language selector, both cards and the
// footer's two actions in reading order, each scrolled into view (the footer lies below the
// window's end); the footer's deactivate-and-exit opened with Space has the focus on its default
// button and goes with Escape, back to the footer; Enter on the citizen card links it. Linked,
// the cards' power buttons take the focus and press with Enter.
TEST_F(ScreensDrawnTest, TheFirstScreenFromTheKeyboard) {
  constexpr double kScale = 1.25;
  constexpr int kPhysicalWidth = 688, kPhysicalHeight = 560;  // 550 by 448 logical pixels
  constexpr float kLogicalHeight = kPhysicalHeight / kScale;
  std::vector<std::uint32_t> pixels;
  auto draw = [&](const char* shot = nullptr) {
    pixels.assign(static_cast<std::size_t>(kPhysicalWidth) * kPhysicalHeight, 0);
    home_->Draw(KelvaroFrame{pixels.data(), kPhysicalWidth, kPhysicalHeight, kPhysicalWidth * 4, kScale});
    loop_.RunUntilIdle();
    if (shot == nullptr) return;
    const std::string folder = kelvaro::test::EnvVar("KELVARO_TEST_DATA") + "/screenshots";
    EXPECT_TRUE(kelvaro::test::SavePixelsPng(pixels.data(), kPhysicalWidth, kPhysicalHeight, kPhysicalWidth * 4,
                                             kelvaro::test::WindowsPathOfUnix(folder + "/" + shot)));
  };
  HomeScreen& home = Open();
  draw();
  Widget* page = surface().top_page();
  const auto languages = widgets::test::Find<Dropdown>(page);
  const auto buttons = widgets::test::Find<Button>(page);
  ASSERT_EQ(languages.size(), 1u);
  ASSERT_EQ(buttons.size(), 2u);  // the footer's
  const std::vector<Widget*> reading_order{languages[0], home.certificados().citizenCard().widget.get(),
                                           home.certificados().professionalCard().widget.get(), buttons[0],
                                           buttons[1]};
  Click(surface(), 3, 3);  // the page's margin
  ASSERT_EQ(surface().focused(), nullptr);
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < reading_order.size(); ++i) {
      SCOPED_TRACE(i);
      Press(surface(), VK_TAB);
      ASSERT_EQ(surface().focused(), reading_order[i]);
      draw();
      EXPECT_GE(reading_order[i]->bounds().y, 0);
      EXPECT_LE(reading_order[i]->bounds().bottom(), kLogicalHeight) << "scrolled into view";
    }
  }
  draw("home_keyboard_footer_125.png");

  // Space on "deactivate and exit": its dialog opens on "cancel", its safe choice, so Enter, and
  // Enter again, leave the program running; Escape cancels too.
  ASSERT_EQ(surface().focused(), buttons[1]);
  for (const std::uint32_t answer : {VK_RETURN, VK_ESCAPE}) {
    SCOPED_TRACE(answer);
    Press(surface(), VK_SPACE);
    loop_.RunUntilIdle();
    ASSERT_TRUE(DialogsService::instance().current());
    if (answer == VK_RETURN) draw("home_keyboard_dialog_125.png");
    EXPECT_EQ(surface().focused(), DialogsService::instance().current()->cancel.get());
    EXPECT_TRUE(surface().focused()->ShowsFocus());
    Press(surface(), answer);
    loop_.RunUntilIdle();
    EXPECT_EQ(surface().dialog_count(), 0u);
    EXPECT_EQ(surface().focused(), buttons[1]);
    EXPECT_TRUE(journal_.empty()) << "still running";
  }

  // Enter on the citizen card links it.
  program_.end->ClearReceived();
  for (std::size_t i = 0; i < 2; ++i) Press(surface(), VK_TAB);
  ASSERT_EQ(surface().focused(), reading_order[1]);
  Press(surface(), VK_RETURN);
  loop_.RunUntilIdle();
  EXPECT_EQ(program_.Count("vincularCertificadoCiudadano"), 1);

  // Linked: the power buttons instead of the cards.
  Restart();
  program_.citizen = ProgramModel::Active("Ane Etxeberria Goikoetxea", "12345678Z");
  program_.professional = Certificado{"Jon Agirre", "87654321X", "Ekaitz Ingeniaritza", false};
  HomeScreen& linked = Open();
  draw();
  const auto citizen = linked.certificados().citizenCard().power;
  const auto professional = linked.certificados().professionalCard().power;
  ASSERT_TRUE(citizen && professional);
  Click(surface(), 3, 3);
  Press(surface(), VK_TAB);
  EXPECT_EQ(surface().focused(), citizen.get());
  Press(surface(), VK_TAB);
  ASSERT_EQ(surface().focused(), professional.get());
  EXPECT_TRUE(professional->ShowsFocus());
  draw("home_keyboard_power_125.png");
  program_.end->ClearReceived();
  // Alt with Space, Enter or a letter, and an Enter first seen already down (held into the
  // window), as the engine sends them: the power button presses on none of them.
  using widgets::test::Key;
  const std::uint32_t alt_keys[] = {VK_SPACE, VK_RETURN, 'D'};
  for (const std::uint32_t key : alt_keys) {
    surface().HandleInput(Key(VK_MENU, true, KELVARO_MODIFIER_LEFT_ALT));
    surface().HandleInput(Key(key, true, KELVARO_MODIFIER_LEFT_ALT));
    surface().HandleInput(Key(key, false, KELVARO_MODIFIER_LEFT_ALT));
    surface().HandleInput(Key(VK_MENU, false));
  }
  surface().HandleInput(Key(VK_RETURN, true, 0, KELVARO_KEY_REPEAT));
  surface().HandleInput(Key(VK_RETURN, false));
  loop_.RunUntilIdle();
  EXPECT_EQ(program_.Count("vincularCertificadoProfesional"), 0);
  ASSERT_EQ(surface().focused(), professional.get());
  Press(surface(), VK_RETURN);
  loop_.RunUntilIdle();
  EXPECT_EQ(program_.Count("vincularCertificadoProfesional"), 1) << "the inactive profile links again";
}

// The deactivation confirmation with the keyboard: it opens on "cancel" (Enter then deactivates
// nothing), its confirm is the next control; a failing deactivation and its notice.
TEST_F(ScreensDrawnTest, DeactivationConfirmationAndNotice) {
  program_.citizen = ProgramModel::Active("Ane Etxeberria Goikoetxea", "12345678Z");
  program_.fail_citizen_deactivation = true;
  HomeScreen& home = Open();
  const auto power = home.certificados().citizenCard().power;
  surface().Focus(power.get());
  Press(surface(), VK_RETURN);
  loop_.RunUntilIdle();
  ASSERT_EQ(surface().dialog_count(), 1u);
  Shot("home_deactivate_confirmation.png");
  const std::vector<Button*> answers = widgets::test::Find<Button>(surface().focused()->parent());
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(surface().focused(), answers[0]) << "on cancel";
  EXPECT_EQ(WideToUtf8(answers[0]->label()), "Cancelar");
  Press(surface(), VK_RETURN);
  loop_.RunUntilIdle();
  EXPECT_EQ(surface().dialog_count(), 0u);
  EXPECT_EQ(program_.Count("desactivarCertificado CIUDADANO"), 0);
  EXPECT_EQ(surface().focused(), power.get());

  ClickOn(surface(), *power);
  loop_.RunUntilIdle();
  ASSERT_EQ(surface().dialog_count(), 1u);
  Press(surface(), VK_TAB);
  Press(surface(), VK_RETURN);
  loop_.RunUntilIdle();
  EXPECT_EQ(surface().dialog_count(), 0u);
  EXPECT_FALSE(surface().busy());
  EXPECT_EQ(program_.Count("desactivarCertificado CIUDADANO"), 1);
  ASSERT_TRUE(surface().has_notice());
  EXPECT_EQ(surface().notice_text(), "Error al desactivar: DEACTIVATE_FAILED: no se pudo desactivar");
  Shot("home_notice.png");
}

// While the action runs the dialog has no cancel, its confirm is disabled and a second confirm
// does nothing; it closes after the action, also when the action failed.
TEST_F(ScreensDrawnTest, DialogBusyState) {
  Open();
  int runs = 0;
  TaskCompleter<void> action_done;
  auto context = DialogContext{surface(), [this](TranslationKey k) { return context_->translations().tr(k); }};
  Task<void> shown = DialogsService::instance().mostrarDialog("Título", "Mensaje", "Confirmar", context, [&] {
    ++runs;
    return action_done.task();
  });
  loop_.RunUntilIdle();
  auto dialog = DialogsService::instance().current();
  ASSERT_TRUE(dialog);
  Shot("dialog_normal.png");
  ClickOn(surface(), *dialog->confirm);
  EXPECT_TRUE(dialog->busy);
  EXPECT_FALSE(dialog->cancel->visible());
  EXPECT_FALSE(dialog->confirm->enabled());
  Shot("dialog_busy.png");
  ClickOn(surface(), *dialog->confirm);
  Press(surface(), VK_RETURN);
  EXPECT_EQ(runs, 1);
  // A tap outside does not close it under its action: who awaits the dialog awaits the action.
  Click(surface(), 3, 3);
  loop_.RunUntilIdle();
  EXPECT_EQ(surface().dialog_count(), 1u);
  EXPECT_FALSE(shown.done());

  action_done.Fail(std::make_exception_ptr(std::runtime_error("falló")));
  loop_.RunUntilIdle();
  EXPECT_TRUE(shown.done());
  EXPECT_EQ(surface().dialog_count(), 0u);
}

// However it closes (cancel, a tap outside, confirmed after its action), a dialog and its
// buttons are freed with it.
TEST_F(ScreensDrawnTest, AClosedDialogIsFreed) {
  Open();
  auto context = DialogContext{surface(), [this](TranslationKey k) { return context_->translations().tr(k); }};
  const struct {
    const char* name;
    std::function<void(const ShownDialog&)> close;
  } ways[] = {
      {"cancel", [this](const ShownDialog& d) { ClickOn(surface(), *d.cancel); }},
      {"tap outside", [this](const ShownDialog&) { Click(surface(), 3, 3); }},
      {"confirmed", [this](const ShownDialog& d) { ClickOn(surface(), *d.confirm); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    Task<void> shown =
        DialogsService::instance().mostrarDialog("Título", "Mensaje", "Confirmar", context, [] { return Completed(); });
    loop_.RunUntilIdle();
    Draw();
    ASSERT_TRUE(DialogsService::instance().current());
    std::weak_ptr<ShownDialog> dialog = DialogsService::instance().current();
    std::weak_ptr<Button> cancel = dialog.lock()->cancel, confirm = dialog.lock()->confirm;
    way.close(*dialog.lock());
    loop_.RunUntilIdle();
    EXPECT_TRUE(shown.done());
    EXPECT_EQ(surface().dialog_count(), 0u);
    EXPECT_FALSE(DialogsService::instance().current());
    EXPECT_TRUE(dialog.expired());
    EXPECT_TRUE(cancel.expired());
    EXPECT_TRUE(confirm.expired());
  }
}

// Cancel keeps the program running; confirmed, every step is tried in its order, and only when
// all of them went do clearing, the icon's removal and the end of the process follow.
TEST_F(ScreensDrawnTest, FooterDeactivateAndExit) {
  struct Case {
    const char* name;
    bool fail_citizen;
    std::vector<std::string> sent;
    std::vector<std::string> end;
  };
  const Case cases[] = {
      {"all steps", false,
       {"desactivarCertificado CIUDADANO", "desactivarCertificado PROFESIONAL", "clearOAuthSession"},
       {"dispose tray", "exit 0"}},
      {"the first deactivation fails", true, {"desactivarCertificado CIUDADANO", "desactivarCertificado PROFESIONAL"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    program_.fail_citizen_deactivation = c.fail_citizen;
    loop_.RunToCompletion(AppPrefsManager::setPerfilProfesionalActivio(false));
    Open();

    // Cancelled: nothing is sent, the program goes on.
    program_.end->ClearReceived();
    ClickOn(surface(), *FooterExit());
    loop_.RunUntilIdle();
    Draw();
    ASSERT_TRUE(DialogsService::instance().current());
    ClickOn(surface(), *DialogsService::instance().current()->cancel);
    loop_.RunUntilIdle();
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(journal_.empty());

    DeactivateAndExit();
    ASSERT_TRUE(loop_.RunUntil([&] { return !DialogsService::instance().current(); }, 1s));
    loop_.RunUntilIdle();
    EXPECT_EQ(Sent(), c.sent);
    EXPECT_EQ(journal_, c.end);
    // The preferences are cleared whatever failed before.
    EXPECT_TRUE(AppPrefsManager::isPerfilProfesionalActivo());
    // A failure leaves its dialog open over the running program.
    EXPECT_EQ(surface().dialog_count(), c.fail_citizen ? 1u : 0u);
  }
}

// A deactivation the store refuses, whatever started it: the power button, the professional
// card's linking (which first deactivates the citizen), and the session limits. The certificate
// stays, but the tokens went: the red notice says why, and the load after it shows the card grey
// and the tray disconnected. What comes next (a load when the window is back, the next renewal
// tick) keeps it so and tries nothing again, and the program's state query agrees with the store
// open.
TEST_F(ScreensDrawnTest, ADeactivationTheStoreRefusesShowsTheSessionEnded) {
  // A session limit: the screen left open until the second before the renewal tick `at` after
  // it was opened, then that tick.
  auto until_before = [this](Duration at) {
    return [this, at](Duration opened) { loop_.AdvanceBy(at - 1s - (loop_.Elapsed() - opened)); };
  };
  auto tick = [this] { loop_.AdvanceBy(1s); };
  auto next_tick = [this] { loop_.AdvanceBy(kRenewalPeriod); };
  const struct {
    const char* name;
    std::function<void(Duration opened)> before;  // with the store open
    std::function<void()> refused;                 // with the store refusing
    std::function<void()> then;
    const char* shot;  // null: none
  } triggers[] = {
      {"the power button", {},
       [this] {
         ClickOn(surface(), *home_->certificados().citizenCard().power);
         loop_.RunUntilIdle();
         ASSERT_EQ(surface().dialog_count(), 1u);
         Press(surface(), VK_TAB);  // from "cancel" to the confirm
         Press(surface(), VK_RETURN);
       },
       [this] { home_->onLifecycle(true); }, "home_power_refused_session_ended.png"},
      // No sign-in opens.
      {"linking the other profile", {}, [this] { ClickOn(surface(), *home_->certificados().professionalCard().widget); },
       [this] { loop_.AdvanceBy(std::chrono::milliseconds(kDefaultNoticeMs) + 1s); },
       "home_linking_refused_notice.png"},
      {"eight hours after the session was found", until_before(8h), tick, next_tick,
       "home_session_limit_refused_notice.png"},
      {"renewals failing past the grace",
       [this, until_before](Duration opened) {
         program_.renewal = ProgramModel::Success(false);
         until_before(900s)(opened);
       },
       tick, next_tick, nullptr},
  };
  for (const auto& trigger : triggers) {
    SCOPED_TRACE(trigger.name);
    Restart();
    test::LinkedCitizen& citizen = CitizenLinkedInTheStores();
    const Duration opened = loop_.Elapsed();
    HomeScreen& home = Open();
    if (trigger.before) trigger.before(opened);
    ASSERT_TRUE(CitizenCardActive());
    ASSERT_EQ(tray_.back(), "connected");
    program_.end->ClearReceived();
    {
      const auto refused = test::LinkedCitizen::RefuseMyStore();
      ASSERT_TRUE(refused.ok());
      trigger.refused();
      loop_.RunUntilIdle();
    }
    EXPECT_EQ(Sent(), (std::vector<std::string>{"desactivarCertificado CIUDADANO"}));
    EXPECT_FALSE(surface().busy());
    ASSERT_TRUE(surface().has_notice());
    EXPECT_EQ(surface().notice_text(), std::string("Error al desactivar: ") + kStoreRefusal);
    EXPECT_TRUE(citizen.CertificateInstalled());
    ASSERT_TRUE(home.certificados().citizenCard().power) << "the profile stays linked";
    EXPECT_FALSE(CitizenCardActive());
    EXPECT_EQ(tray_.back(), "disconnected");
    if (trigger.shot != nullptr) Shot(trigger.shot);

    trigger.then();
    loop_.RunUntilIdle();
    EXPECT_EQ(program_.Count("desactivarCertificado CIUDADANO"), 1);
    EXPECT_EQ(program_.Count("refreshTokenWithCookies ciudadano"), 0);
    EXPECT_EQ(program_.Count("showSessionExpiredToast"), 0);
    EXPECT_EQ(program_.Count("vincularCertificadoProfesional"), 0);
    const std::optional<Certificado> state = ProgramState();
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->sesionActiva);
    EXPECT_EQ(CitizenCardActive(), state->sesionActiva);
    EXPECT_EQ(tray_.back(), "disconnected");
  }
}

// With the citizen profile linked and active, the professional card's linking first deactivates
// the citizen, which goes: the citizen card is grey before the professional sign-in opens and
// while it is open; a sign-in the person closes changes nothing more.
TEST_F(ScreensDrawnTest, LinkingTheOtherProfileShowsTheFirstSessionEndedAllAlong) {
  test::LinkedCitizen& citizen = CitizenLinkedInTheStores();
  HomeScreen& home = Open();
  ASSERT_TRUE(CitizenCardActive());
  ASSERT_EQ(tray_.back(), "connected");
  program_.end->ClearReceived();
  ClickOn(surface(), *home.certificados().professionalCard().widget);
  loop_.RunUntilIdle();
  EXPECT_EQ(Sent(), (std::vector<std::string>{"desactivarCertificado CIUDADANO", "vincularCertificadoProfesional"}));
  ASSERT_EQ(program_.end->Waiting("vincularCertificadoProfesional"), 1u) << "the sign-in is open";
  EXPECT_FALSE(citizen.CertificateInstalled());
  ASSERT_TRUE(home.certificados().citizenCard().power);
  EXPECT_FALSE(CitizenCardActive());
  EXPECT_EQ(tray_.back(), "disconnected");
  Shot("home_linking_sign_in_open.png");

  ASSERT_TRUE(program_.end->ReplyLater("vincularCertificadoProfesional", engine::MethodResponse::Success()));
  loop_.RunUntilIdle();
  EXPECT_FALSE(CitizenCardActive());
  EXPECT_EQ(tray_.back(), "disconnected");
}

// "Deactivate and exit" with the store refusing both deactivations, from the footer and from the
// settings page's row: the program keeps running and its dialog says what failed. Under the
// dialog the certificates screen has loaded, so the citizen card shows the session ended (its
// tokens went) and the tray, which the preferences' clearing set to disconnected, agrees; so
// they stay once the dialog closes, and the program's state query says the same with the store
// open. Then the same action ends the program with nothing left.
TEST_F(ScreensDrawnTest, DeactivateAndExitRefusedShowsWhatCanSignAndATryAfterEnds) {
  struct Case {
    const char* name;
    bool from_settings;
    std::vector<std::string> end;
    const char* refused_shot;
    const char* closed_shot;
  };
  const Case cases[] = {
      {"the footer", false, {"dispose tray", "exit 0"}, "home_deactivate_and_exit_refused.png",
       "home_deactivate_and_exit_refused_closed.png"},
      // The settings page's end disposes of the module's own tray icon.
      {"the settings row", true, {"exit 0"}, "settings_row_deactivate_and_exit_refused.png",
       "settings_row_deactivate_and_exit_refused_back.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    test::LinkedCitizen& citizen = CitizenLinkedInTheStores();
    UseTheSettingsPage();
    HomeScreen& home = Open();
    ASSERT_TRUE(CitizenCardActive());
    auto confirmed = [&] {
      if (c.from_settings) {
        DeactivateAndExitFromSettings();
      } else {
        DeactivateAndExit();
      }
    };
    {
      const auto refused = test::LinkedCitizen::RefuseMyStore();
      ASSERT_TRUE(refused.ok());
      confirmed();
      ASSERT_TRUE(loop_.RunUntil([&] { return !DialogsService::instance().current(); }, 5s));
      loop_.RunUntilIdle();
    }
    EXPECT_EQ(Deactivations(), (std::vector<std::string>{"desactivarCertificado CIUDADANO",
                                                         "desactivarCertificado PROFESIONAL"}));
    EXPECT_TRUE(journal_.empty()) << "the program ended";
    EXPECT_TRUE(citizen.CertificateInstalled());
    ASSERT_EQ(surface().dialog_count(), 1u);
    EXPECT_FALSE(surface().busy());
    EXPECT_FALSE(CitizenCardActive());
    EXPECT_EQ(tray_.back(), "disconnected");
    Shot(c.refused_shot);
    const TranslationRoot& tr = context_->translations();
    const std::string texts = TopDialogTexts();
    EXPECT_NE(texts.find(tr.tr("dialogs.deactivateAndExitError.title"_tr) + "\n"), std::string::npos) << texts;
    EXPECT_NE(texts.find(tr.tr("dialogs.deactivateAndExitError.message"_tr) + "\n\n" + kStoreRefusal + "\n"),
              std::string::npos)
        << texts;
    Press(surface(), VK_RETURN);
    EXPECT_EQ(surface().dialog_count(), 0u);
    // From the settings page, back to the certificates screen, which loads again.
    if (c.from_settings) {
      Draw();
      GoBack();
    }
    ASSERT_TRUE(home.certificados().citizenCard().power);
    EXPECT_FALSE(CitizenCardActive());
    EXPECT_EQ(tray_.back(), "disconnected");
    Shot(c.closed_shot);
    const std::optional<Certificado> state = ProgramState();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->sesionActiva, CitizenCardActive());

    // Again, with the store open.
    confirmed();
    ASSERT_TRUE(loop_.RunUntil([&] { return journal_ == c.end; }, 5s));
    EXPECT_EQ(program_.Count("clearOAuthSession"), 1);
    EXPECT_FALSE(citizen.CertificateInstalled());
  }
}

// Both profiles linked, the citizen's session active and the professional's ended. The
// professional profile unlinked on the settings page shows as not linked on its card once the
// page is left, and the tray, which the unlinking's record clearing set to disconnected, is
// connected again for the citizen's session; then the professional switch turned off there hides
// its card once the page is left.
TEST_F(ScreensDrawnTest, LeavingTheSettingsPageShowsWhatChangedThere) {
  CitizenLinkedInTheStores();
  test::LinkedProfessional& professional = ProfessionalLinkedInTheStoresToo();
  UseTheSettingsPage();
  HomeScreen& home = Open();
  constexpr char kHolder[] = "88888888Y LASA ORUE UNAI";  // the certificate's subject
  ASSERT_TRUE(CitizenCardActive());
  const CardCertificado& card = home.certificados().professionalCard();
  ASSERT_TRUE(card.power);
  ASSERT_FALSE(card.power->active());
  ASSERT_NE(widgets::test::Texts(card.widget.get()).find(kHolder), std::string::npos)
      << widgets::test::Texts(card.widget.get());

  OpenSettings();
  const TranslationRoot& tr = context_->translations();
  std::vector<Button*> unlink = widgets::test::Find<Button>(surface().top_page());
  std::erase_if(unlink, [&](Button* b) { return WideToUtf8(b->label()) != tr.tr("ajustes.certificates.unlink"_tr); });
  ASSERT_EQ(unlink.size(), 2u) << "both profiles are linked on the page";
  Shot("settings_both_linked.png");
  ClickOn(surface(), *unlink[1]);
  loop_.RunUntilIdle();
  EXPECT_EQ(program_.Count("desvincularCertificado PROFESIONAL"), 1);
  EXPECT_FALSE(professional.CertificateInstalled());
  EXPECT_NE(widgets::test::Texts(surface().top_page()).find(tr.tr("ajustes.certificates.professional_not_linked"_tr)),
            std::string::npos);
  EXPECT_EQ(tray_.back(), "disconnected");

  GoBack();
  const CardCertificado& unlinked = home.certificados().professionalCard();
  ASSERT_TRUE(unlinked.widget);
  EXPECT_FALSE(unlinked.power) << "the professional card still shows the profile linked";
  EXPECT_EQ(widgets::test::Texts(unlinked.widget.get()).find(kHolder), std::string::npos)
      << widgets::test::Texts(unlinked.widget.get());
  EXPECT_FALSE(ProgramState(TipoCertificado::PROFESIONAL));
  EXPECT_TRUE(CitizenCardActive());
  const std::optional<Certificado> citizen = ProgramState();
  ASSERT_TRUE(citizen);
  EXPECT_TRUE(citizen->sesionActiva);
  EXPECT_EQ(tray_.back(), "connected");
  Shot("home_after_settings_unlinked.png");

  OpenSettings();
  std::vector<Switch*> switches = widgets::test::Find<Switch>(surface().top_page());
  ASSERT_EQ(switches.size(), 2u);
  ClickOn(surface(), *switches[1]);
  loop_.RunUntilIdle();
  ASSERT_FALSE(AppPrefsManager::isPerfilProfesionalActivo());
  GoBack();
  EXPECT_FALSE(home.certificados().professionalCard().widget) << "the professional card is still shown";
  EXPECT_TRUE(CitizenCardActive());
}

// The citizen unlinked on the settings page while the personal store refuses to open: the
// dialog says the certificate could not be unlinked and to try again later, and that holds: the
// program forgot nothing, so the settings row and, once the page is left, the card still show
// the profile linked with its session, and the same button with the store back unlinks it.
TEST_F(ScreensDrawnTest, AnUnlinkTheStoreRefusesLeavesTheProfileLinkedToTryAgain) {
  test::LinkedCitizen& citizen = CitizenLinkedInTheStores();
  UseTheSettingsPage();
  HomeScreen& home = Open();
  ASSERT_TRUE(CitizenCardActive());
  const TranslationRoot& tr = context_->translations();
  const auto unlink_buttons = [&] {
    std::vector<Button*> buttons = widgets::test::Find<Button>(surface().top_page());
    std::erase_if(buttons, [&](Button* b) { return WideToUtf8(b->label()) != tr.tr("ajustes.certificates.unlink"_tr); });
    return buttons;
  };

  OpenSettings();
  ASSERT_EQ(unlink_buttons().size(), 1u) << "the citizen is linked on the page";
  {
    const auto refused = test::LinkedCitizen::RefuseMyStore();
    ASSERT_TRUE(refused.ok());
    ClickOn(surface(), *unlink_buttons()[0]);
    loop_.RunUntilIdle();
  }
  EXPECT_EQ(program_.Count("desvincularCertificado CIUDADANO"), 1);
  Shot("settings_unlink_refused.png");
  const std::string texts = TopDialogTexts();
  EXPECT_NE(texts.find(tr.tr("ajustes.certificates.unlink_error_title"_tr) + "\n"), std::string::npos) << texts;
  EXPECT_NE(texts.find(tr.tr("ajustes.certificates.unlink_error_message"_tr) +
                       "\n\nERROR: Some certificates or their thumbprint mappings could not be removed\n"),
            std::string::npos)
      << texts;
  Press(surface(), VK_RETURN);
  EXPECT_EQ(surface().dialog_count(), 0u);
  Draw();
  EXPECT_EQ(unlink_buttons().size(), 1u) << "the settings row no longer offers the unlinking";
  EXPECT_TRUE(citizen.CertificateInstalled());
  GoBack();
  EXPECT_TRUE(CitizenCardActive()) << "the card no longer shows the citizen's session";
  const std::optional<Certificado> kept = ProgramState();
  ASSERT_TRUE(kept) << "the program forgot the citizen";
  EXPECT_TRUE(kept->sesionActiva);
  Shot("home_after_unlink_refused.png");

  // The same button, the store open again.
  OpenSettings();
  ASSERT_EQ(unlink_buttons().size(), 1u);
  ClickOn(surface(), *unlink_buttons()[0]);
  loop_.RunUntilIdle();
  EXPECT_EQ(program_.Count("desvincularCertificado CIUDADANO"), 2);
  EXPECT_EQ(surface().dialog_count(), 0u);
  EXPECT_FALSE(citizen.CertificateInstalled());
  Draw();
  EXPECT_TRUE(unlink_buttons().empty());
  GoBack();
  EXPECT_FALSE(home.certificados().citizenCard().power) << "the citizen card still shows the profile linked";
  EXPECT_FALSE(ProgramState());
  Shot("home_after_unlink_tried_again.png");
}

// The citizen's session is valid and its certificate installed; the store cannot be read for the
// first loads. A store that could not be looked at is no store without the certificate: the card
// and the tray show the session, then and once the store is back.
TEST_F(ScreensDrawnTest, TheCardStaysGreenWhileTheStoreRefusesAndAfter) {
  test::LinkedCitizen& citizen = CitizenLinkedInTheStores();
  {
    const auto refused = test::LinkedCitizen::RefuseMyStore();
    ASSERT_TRUE(refused.ok());
    Open();
    EXPECT_TRUE(CitizenCardActive()) << "the first load while the store refuses shows the session off";
    ASSERT_FALSE(tray_.empty());
    EXPECT_EQ(tray_.back(), "connected");
    Shot("home_store_refused.png");
    Load();
    EXPECT_TRUE(CitizenCardActive()) << "a later load while the store refuses shows the session off";
  }
  Load();
  EXPECT_TRUE(CitizenCardActive()) << "the card is not green once the store is back";
  EXPECT_EQ(tray_.back(), "connected");
  EXPECT_TRUE(citizen.CertificateInstalled());
  Shot("home_store_back.png");
}

}  // namespace
}  // namespace kelvaro::ui
