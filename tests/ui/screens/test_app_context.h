#pragma once
// What the page tests share: an application context over the source tree's tables, in either
// language, whose post-frame callbacks the test runs.

#include <functional>
#include <string>
#include <vector>

#include "app/app_tree.h"
#include "i18n/locale.h"

namespace kelvaro::ui::test {

class TestAppContext final : public AppContext {
 public:
  // Loads the tables of the source tree; the stored language is the provider's.
  explicit TestAppContext(const std::string& language = "es");
  explicit TestAppContext(const Locale& locale);

  TranslationRoot& translations() override { return root_; }
  LocaleHolder& locale() override { return holder_; }
  void requestFrame() override { ++frame_requests; }
  void addPostFrameCallback(std::function<void()> callback) override { post_frame_.push_back(std::move(callback)); }
  // As after a frame.
  void RunPostFrameCallbacks();

  int frame_requests = 0;

 private:
  TranslationRoot root_;
  LocaleHolder holder_;
  std::vector<std::function<void()>> post_frame_;
};

}  // namespace kelvaro::ui::test
