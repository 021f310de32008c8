/*
 * Puts the application module's process-wide state back to a known start around each test and
 * supplies the start-up sequence's dependencies, so that it runs against a recording program.
 * SetUp clears services, tray, start-up errors and start state, then attaches a fresh
 * RecordingProgram, which writes into journal_, to the channels and to the tray. TearDown drops
 * the kept trees, settles the loop, detaches the program and clears the same state again. Deps
 * gives every tree that run_app receives to trees_ and mounts it, counting each frame it asks for
 * in frame_requests_.
 */
#include "app_test_support.h"

#include "app/startup_errors.h"
#include "core/encoding.h"
#include "services/app_prefs_manager.h"
#include "services/program_channels.h"
#include "services/native_bridge_service.h"
#include "services/tray_service.h"
#include "support/test_env.h"
#include "ui_test_support.h"

namespace kelvaro::ui::test {

std::string SourceAssetFolder() {
  return WideToUtf8(kelvaro::test::WindowsPathOfUnix(kelvaro::test::EnvVar("KELVARO_SOURCE_DIR"))) + "\\ui";
}

std::vector<std::string> PrintedLines(const std::vector<std::string>& texts, const std::vector<std::string>& prefixes) {
  std::vector<std::string> lines;
  for (std::string text : texts) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    for (const std::string& prefix : prefixes) {
      // rfind at position 0 only tests whether the text starts with the prefix; the break keeps a
      // text matching two prefixes from being added twice.
      if (text.rfind(prefix, 0) == 0) {
        lines.push_back(text);
        break;
      }
    }
  }
  return lines;
}

void AppTest::SetUp() {
  ResetServices();
  TrayService::resetForTesting();
  _startupErrors().clear();
  appStartState() = AppStartState{};
  folder_ = FreshFolder();
  program_ = std::make_shared<RecordingProgram>(journal_);
  // The program must exist before it is attached to the channels and the tray.
  ProgramChannels::attach(program_);
  TrayService::instance().attach(program_, SourceAssetFolder());
  // An exit asked for by the tray is journaled ("exit 3") instead of ending the test process.
  TrayService::instance().setProcessExit([this](int code) { journal_.push_back("exit " + std::to_string(code)); });
}

void AppTest::TearDown() {
  // The trees go before the loop settles, so whatever their teardown leaves queued runs while the
  // recording program is still attached.
  trees_.clear();
  loop_.Settle();
  TrayService::resetForTesting();
  ProgramChannels::attach(nullptr);
  appStartState() = AppStartState{};
  _startupErrors().clear();
  ResetServices();
}

StartupDependencies AppTest::Deps() {
  StartupDependencies deps;
  deps.asset_folder = SourceAssetFolder();
  deps.set_environment = &NativeBridgeService::setEnvironment;
  deps.record_store = [] { return Completed(); };
  deps.app_prefs = [] { return Completed(); };
  deps.read_installer_language = [] { return std::optional<std::string>(); };
  deps.tray = [] { return TrayService::instance().initialize(); };
  deps.reporting_client = nullptr;
  deps.start_reporting = [] { return reporting::StartResult{false, "error reporting is off in this test"}; };
  // Each tree lives in trees_ until TearDown; its mount callback counts the frames it requests.
  deps.run_app = [this](std::unique_ptr<AppTree> tree) {
    trees_.push_back(std::move(tree));
    trees_.back()->mount([this] { ++frame_requests_; });
  };
  return deps;
}

void AppTest::DrawFrame(AppTree& tree) {
  // 320 by 200 pixels of 4 bytes each, so a row is 1280 bytes.
  std::vector<std::uint32_t> pixels(320 * 200);
  const KelvaroFrame frame{pixels.data(), 320, 200, 320 * 4, 1.0};
  tree.drawFrame(frame);
}

}  // namespace kelvaro::ui::test
