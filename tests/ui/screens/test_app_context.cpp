/*
 * Gives the page tests an application context over the source assets' translation tables, and runs
 * its queued post-frame callbacks when the test asks.
 */
#include "test_app_context.h"

#include <gtest/gtest.h>

#include "app_test_support.h"

namespace kelvaro::ui::test {
namespace {

Translations SourceTables() {
  Translations tables;
  std::string error;
  EXPECT_TRUE(tables.Load(SourceAssetFolder(), &error)) << error;
  return tables;
}

}  // namespace

TestAppContext::TestAppContext(const std::string& language) : TestAppContext(LocaleForLanguage(language)) {}

TestAppContext::TestAppContext(const Locale& locale) : root_(SourceTables(), locale) {}

void TestAppContext::RunPostFrameCallbacks() {
  // Swapped out first, so callbacks queued while these run wait for the next call instead of
  // running now.
  auto callbacks = std::move(post_frame_);
  post_frame_.clear();
  for (auto& callback : callbacks) callback();
}

}  // namespace kelvaro::ui::test
