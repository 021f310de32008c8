// The home page drawn under Wine and used with clicks and keys through the widget kit, with a
// model of the program behind both channels: the cards (unlinked, linked active and inactive,
// hover), the banner in Spanish and Basque, the confirmation dialog normal and busy, a notice,
// and the footer's deactivate-and-exit in its order. Screenshots land in test-data/screenshots.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "app/app_tree.h"
#include "core/encoding.h"
#include "runtime/test_loop.h"
#include "screens/home_screen.h"
#include "screens/screen_test_support.h"
#include "services/app_prefs_manager.h"
#include "services/dialogs_service.h"
#include "services/program_channels.h"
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
    home_.reset();
    context_.reset();
    loop_.Settle();
    ProgramChannels::attach(nullptr);
  }
  // Each case of a table starts from nothing: a new program, preferences and screen.
  void Restart() {
    TearDown();
    SetUp();
    program_.Reset();
    ProgramChannels::attach(program_.end);
    journal_.clear();
  }

  HomeScreen& Open(const Locale& locale = kSpanish) {
    context_ = std::make_unique<ui::test::TestAppContext>(locale);
    CertificadosDependencies deps;
    deps.steady_now = [this] { return loop_.Elapsed(); };
    deps.set_tray_status = [](std::string) { return Completed(); };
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
};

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

// The deactivation confirmation with the keyboard, a failing deactivation and its notice.
TEST_F(ScreensDrawnTest, DeactivationConfirmationAndNotice) {
  program_.citizen = ProgramModel::Active("Ane Etxeberria Goikoetxea", "12345678Z");
  program_.fail_citizen_deactivation = true;
  HomeScreen& home = Open();
  ClickOn(surface(), *home.certificados().citizenCard().power);
  loop_.RunUntilIdle();
  ASSERT_EQ(surface().dialog_count(), 1u);
  Shot("home_deactivate_confirmation.png");
  Press(surface(), VK_TAB);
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

// Cancel keeps the program running; confirmed, the steps run in their order, a failing one
// skips the rest, and clearing, the icon's removal and the end of the process follow anyway.
TEST_F(ScreensDrawnTest, FooterDeactivateAndExit) {
  struct Case {
    const char* name;
    bool fail_citizen;
    std::vector<std::string> sent;
    bool prefs_cleared;
  };
  const Case cases[] = {
      {"all steps", false,
       {"desactivarCertificado CIUDADANO", "desactivarCertificado PROFESIONAL", "clearOAuthSession"}, true},
      {"the first deactivation fails", true, {"desactivarCertificado CIUDADANO", "clearOAuthSession"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    program_.fail_citizen_deactivation = c.fail_citizen;
    loop_.RunToCompletion(AppPrefsManager::setPerfilProfesionalActivio(false));
    HomeScreen& home = Open();
    const auto& exit = home.certificados().footer()->child()->children()[2];

    // Cancelled: nothing is sent, the program goes on.
    program_.end->ClearReceived();
    ClickOn(surface(), *exit);
    loop_.RunUntilIdle();
    Draw();
    ASSERT_TRUE(DialogsService::instance().current());
    ClickOn(surface(), *DialogsService::instance().current()->cancel);
    loop_.RunUntilIdle();
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(journal_.empty());

    ClickOn(surface(), *exit);
    loop_.RunUntilIdle();
    Draw();
    ClickOn(surface(), *DialogsService::instance().current()->confirm);
    ASSERT_TRUE(loop_.RunUntil([&] { return journal_.size() == 2; }, 1s));
    EXPECT_EQ(Sent(), c.sent);
    EXPECT_EQ(journal_, (std::vector<std::string>{"dispose tray", "exit 0"}));
    EXPECT_EQ(AppPrefsManager::isPerfilProfesionalActivo(), c.prefs_cleared);
  }
}

}  // namespace
}  // namespace kelvaro::ui
