#pragma once
// What the application's tests share: the module's process-wide state reset for each test, the
// program's end of the channels, the tables of the source tree, and the sequence's steps as
// stubs that succeed at once (each test replaces the ones it is about).

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "recording_program.h"
#include "runtime/test_loop.h"

namespace kelvaro::ui::test {

// The next `count` builds of the placeholder home screen throw, as a screen whose build fails.
void FailNextHomeScreenBuilds(int count);

// The source tree's ui/ folder: laid out as the engine's asset folder (assets\translations).
std::string SourceAssetFolder();

// Lines of the diagnostic output that begin with one of `prefixes`, without their line feeds.
std::vector<std::string> PrintedLines(const std::vector<std::string>& texts, const std::vector<std::string>& prefixes);

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Succeeding stubs, the real tray service over the recording program, reporting that does not
  // start, and a runner that keeps and mounts every tree.
  StartupDependencies Deps();
  // Draws one frame of the tree into pixels of the test's own.
  void DrawFrame(AppTree& tree);

  TestLoop loop_;
  std::filesystem::path folder_;
  std::vector<std::string> journal_;
  std::shared_ptr<RecordingProgram> program_;
  std::vector<std::unique_ptr<AppTree>> trees_;
  int frame_requests_ = 0;
};

}  // namespace kelvaro::ui::test
