#pragma once
// The application tree the start-up sequence runs: the translation root (languages, start
// language, tables), the holder that makes the one LocaleProvider on first use, the application
// root MyApp with its first screen, and, when asked for, the error-reporting root view around
// it all. Loop thread only.
//
// The look (Raleway, the blue accent, texts at their designed sizes whatever the user's
// text-size setting) is the widget kit's own (widgets/theme.h); the tree carries no theme, and
// the window's title is set through the program (setWindowTitle).

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/error_reporting.h"
#include "app/screen.h"
#include "i18n/translations.h"
#include "reporting/reporting_client.h"
#include "runtime/task.h"
#include "services/locale_provider.h"

namespace kelvaro::ui {

// What start-up hands the tree: the language read before it is built, the installer's language
// while it waits to be applied, the loaded tables and the client of the reporting root view.
struct AppStartState {
  std::string selected_language = "es";
  std::optional<std::string> pending_installer_language;
  Translations translations;
  reporting::ReportingClient* reporting_client = &reporting::ProcessReportingClient();
};
AppStartState& appStartState();

class TranslationRoot : public LocaleContext {
 public:
  TranslationRoot(Translations translations, Locale start);

  const Locale& locale() const override { return translations_.locale(); }
  void setLocale(const Locale& locale) override;

  std::string tr(TranslationKey key) const { return translations_.Translate(key); }
  std::span<const Locale> supportedLocales() const { return SupportedLocales(); }
  const Locale& fallbackLocale() const { return kFallbackLocale; }
  // How often the screens below were rebuilt for a change of language.
  int rebuilds() const { return rebuilds_; }
  void setRebuild(std::function<void()> rebuild) { rebuild_ = std::move(rebuild); }

 private:
  Translations translations_;
  std::function<void()> rebuild_;
  int rebuilds_ = 0;
};

// Makes the LocaleProvider when it is first asked for, not when the tree is built.
class LocaleHolder {
 public:
  LocaleProvider& get();
  bool created() const { return provider_ != nullptr; }

 private:
  std::unique_ptr<LocaleProvider> provider_;
};

// What the screens below the root reach: translations, the language, frames.
class AppContext {
 public:
  virtual ~AppContext() = default;
  virtual TranslationRoot& translations() = 0;
  virtual LocaleHolder& locale() = 0;
  virtual void requestFrame() = 0;
  // Runs once, on the loop, after the next frame has been drawn.
  virtual void addPostFrameCallback(std::function<void()> callback) = 0;
};

// The application root. Its state starts, without waiting for either, the provider status check
// and the window title, and, when the installer left a language, switches the translations to it
// after the first frame.
class MyApp {
 public:
  explicit MyApp(AppContext& context);
  MyApp(const MyApp&) = delete;
  MyApp& operator=(const MyApp&) = delete;
  ~MyApp();

  Screen& home() { return *home_; }

  // The context of the root while it lives, for dialogs shown from outside a screen.
  static AppContext* navigatorContext();

  Task<void> _checkKspStatus();
  Task<void> _setInitialWindowTitle();
  void _applyInstallerLocale();

 private:
  AppContext& context_;
  std::unique_ptr<Screen> home_;
};

class AppTree final : public AppContext {
 public:
  AppTree(Locale start, bool wrap_with_reporting);
  ~AppTree() override;

  bool wrappedWithReporting() const { return reporting_ != nullptr; }
  // Starts the tree: MyApp's state is made and the first frame asked for with `request_frame`.
  void mount(std::function<void()> request_frame);
  bool mounted() const { return app_ != nullptr; }
  MyApp& app() { return *app_; }

  // The engine's frame: the home screen, then what waits for the frame.
  void drawFrame(const KelvaroFrame& frame);
  void handleInput(const KelvaroInputEvent& event);

  TranslationRoot& translations() override { return root_; }
  LocaleHolder& locale() override { return holder_; }
  void requestFrame() override;
  void addPostFrameCallback(std::function<void()> callback) override;

 private:
  TranslationRoot root_;
  LocaleHolder holder_;
  std::unique_ptr<ReportingRootView> reporting_;
  std::unique_ptr<MyApp> app_;
  std::function<void()> request_frame_;
  std::vector<std::function<void()>> post_frame_;
  // Callbacks posted after a frame do nothing once the tree is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Spanish and Basque, starting in Basque only when the language read at start-up is exactly
// "eu", with the tables loaded at start-up; inside the error-reporting root view when asked.
std::unique_ptr<AppTree> buildAppTree(bool wrapWithReporting);

}  // namespace kelvaro::ui
