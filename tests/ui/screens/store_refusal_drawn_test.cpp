// The home page drawn under Wine with the program's own handlers answering from the prefix's vault
// and "MY" store while that store refuses to open for real: a signing profile's card stays green
// then, and after the store is back. Screenshots land in test-data/screenshots.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "linked_profile.h"
#include "runtime/test_loop.h"
#include "screens/home_screen.h"
#include "screens/real_program_end.h"
#include "screens/screen_test_support.h"
#include "services/app_prefs_manager.h"
#include "services/program_channels.h"
#include "support/screenshot.h"
#include "support/test_env.h"
#include "test_app_context.h"
#include "ui_test_support.h"
#include "widget_test_host.h"

namespace kelvaro::ui {
namespace {

constexpr int kWidth = 550, kHeight = 900;

class StoreRefusalDrawnTest : public testing::Test {
 protected:
  void SetUp() override {
    ui::test::ResetServices();
    loop_.RunToCompletion(AppPrefsManager::init(ui::test::FreshFolder() / "prefs.json"));
    ProgramChannels::attach(program_.end);
    citizen_ = std::make_unique<test::LinkedCitizen>();
    program_end_ = std::make_unique<test::RealProgramEnd>();
    program_end_->Serve(program_);
  }
  void TearDown() override {
    home_.reset();
    context_.reset();
    loop_.Settle();
    ProgramChannels::attach(nullptr);
    program_end_.reset();
    citizen_.reset();
  }

  void Open() {
    context_ = std::make_unique<ui::test::TestAppContext>(kSpanish);
    CertificadosDependencies deps;
    deps.steady_now = [this] { return loop_.Elapsed(); };
    auto tray = [this](std::string status) {
      tray_.push_back(std::move(status));
      return Completed();
    };
    deps.set_tray_status = tray;
    AppPrefsManager::setTrayStatusUpdater(tray);
    ProcessEnd end{[] { return Completed(); }, [](int) {}};
    home_ = std::make_unique<HomeScreen>(*context_, widgets::test::AssetRoot(), deps, end);
    loop_.RunUntilIdle();
    Draw();
  }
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
  // The citizen card's power button green: a session that can sign.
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

  TestLoop loop_;
  test::ProgramModel program_;
  std::unique_ptr<ui::test::TestAppContext> context_;
  std::unique_ptr<HomeScreen> home_;
  std::vector<std::uint32_t> pixels_;
  std::vector<std::string> tray_;
  std::unique_ptr<test::LinkedCitizen> citizen_;
  std::unique_ptr<test::RealProgramEnd> program_end_;
};

// The citizen's session is valid and its certificate installed; the store cannot be read for the
// first loads. A store that could not be looked at is no store without the certificate: the card
// and the tray show the session, then and once the store is back.
TEST_F(StoreRefusalDrawnTest, TheCardStaysGreenWhileTheStoreRefusesAndAfter) {
  {
    const auto refused = test::LinkedProfile::RefuseMyStore();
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
  EXPECT_TRUE(citizen_->CertificateInstalled());
  Shot("home_store_back.png");
}

}  // namespace
}  // namespace kelvaro::ui
