/*
 * Builds the application tree. AppTree is the AppContext the screens reach. It holds the
 * translation root, a lazily made LocaleProvider and MyApp, which mount creates; until then
 * drawFrame and handleInput do nothing. A language change on the root asks for a frame. Callbacks
 * queued for after a frame are posted to the loop after each draw, and are skipped once the tree
 * is gone.
 */
#include "app/app_tree.h"

#include "app/home_screen.h"
#include "runtime/channel_call.h"
#include "runtime/diagnostic_print.h"
#include "runtime/errors.h"
#include "runtime/loop.h"
#include "services/app_prefs_manager.h"
#include "services/native_bridge_service.h"

namespace kelvaro::ui {
namespace {

// Each MyApp sets this on construction; its destructor clears it only if it still points at that
// MyApp's context.
AppContext* g_navigator_context = nullptr;

}  // namespace

AppStartState& appStartState() {
  static AppStartState* state = new AppStartState();
  return *state;
}

TranslationRoot::TranslationRoot(Translations translations, Locale start) : translations_(std::move(translations)) {
  translations_.SetLocale(start);
}

void TranslationRoot::setLocale(const Locale& locale) {
  translations_.SetLocale(locale);
  // Counted, then passed to the rebuild hook. AppTree sets that hook to requestFrame, so a
  // language change asks for a new frame.
  ++rebuilds_;
  if (rebuild_) rebuild_();
}

LocaleProvider& LocaleHolder::get() {
  if (!provider_) provider_ = std::make_unique<LocaleProvider>();
  return *provider_;
}

MyApp::MyApp(AppContext& context) : context_(context), home_(MakeHomeScreen(context)) {
  g_navigator_context = &context_;
  RunScreenTask(_checkKspStatus(), "MyApp");
  RunScreenTask(_setInitialWindowTitle(), "MyApp");
  if (appStartState().pending_installer_language) {
    // Deferred until after the first frame. The lambda captures this, and AppTree skips posted
    // callbacks once it is destroyed.
    context_.addPostFrameCallback([this] { _applyInstallerLocale(); });
  }
}

MyApp::~MyApp() {
  if (g_navigator_context == &context_) g_navigator_context = nullptr;
}

AppContext* MyApp::navigatorContext() { return g_navigator_context; }

Task<void> MyApp::_checkKspStatus() {
  std::exception_ptr failure;
  try {
    const std::optional<engine::EncodableMap> status = co_await NativeBridgeService::checkKspStatus();
    Print("[MyApp] KSP status: " + (status ? DescribeForPrint(*status) : std::string("null")));
  } catch (...) {
    failure = std::current_exception();
  }
  // Errors from the check are printed here rather than rethrown, so they do not reach
  // RunScreenTask.
  if (failure) Print("[MyApp] Error checking KSP status: " + DescribeError(failure));
}

Task<void> MyApp::_setInitialWindowTitle() {
  Task<bool> title = NativeBridgeService::setWindowTitle(std::string(WindowTitleForLanguage(AppPrefsManager::getIdioma())));
  // The returned bool is ignored; only an exception fails this task, which RunScreenTask then
  // prints and reports.
  co_await title;
}

void MyApp::_applyInstallerLocale() {
  std::optional<std::string> language = std::move(appStartState().pending_installer_language);
  // Moving out of an optional leaves it engaged with a moved-from string, so this reset is what
  // makes a second call find nothing.
  appStartState().pending_installer_language.reset();
  if (!language) return;
  Print("[MyApp] Forzando idioma del instalador: " + *language);
  TranslationRoot& root = context_.translations();
  // Only the language is compared. If the root already shows it, no locale is set and no rebuild
  // is counted.
  if (root.locale().language == *language) {
    Print("[MyApp] El idioma ya es el del instalador: " + *language);
    return;
  }
  // Straight to the translation root: the stored preference set at start-up already carries
  // the language for the window title, the program and the tray.
  root.setLocale(LocaleForLanguage(*language));
}

AppTree::AppTree(Locale start, bool wrap_with_reporting)
    : root_(appStartState().translations, start) {
  if (wrap_with_reporting && appStartState().reporting_client != nullptr) {
    reporting_ = std::make_unique<ReportingRootView>(*appStartState().reporting_client);
  }
  root_.setRebuild([this] { requestFrame(); });
}

// Clears the shared flag first, so callbacks already posted to the loop do nothing. It then drops
// MyApp before the reporting root view.
AppTree::~AppTree() {
  *alive_ = false;
  app_.reset();
  reporting_.reset();
}

void AppTree::mount(std::function<void()> request_frame) {
  request_frame_ = std::move(request_frame);
  app_ = std::make_unique<MyApp>(*this);
  requestFrame();
}

void AppTree::requestFrame() {
  if (request_frame_) request_frame_();
}

void AppTree::addPostFrameCallback(std::function<void()> callback) { post_frame_.push_back(std::move(callback)); }

void AppTree::drawFrame(const KelvaroFrame& frame) {
  if (!app_) return;
  app_->home().Draw(frame);
  // The queue is taken and emptied before posting, so callbacks added from now on wait for the
  // next frame.
  auto callbacks = std::move(post_frame_);
  post_frame_.clear();
  for (auto& callback : callbacks) {
    Loop::Current().Post([alive = alive_, callback = std::move(callback)] {
      if (*alive) callback();
    });
  }
}

void AppTree::handleInput(const KelvaroInputEvent& event) {
  if (app_) app_->home().OnInput(event);
}

std::unique_ptr<AppTree> buildAppTree(bool wrapWithReporting) {
  // Only the exact code "eu" starts in Basque; "es", "EU" or an empty string all start in Spanish.
  const Locale start = appStartState().selected_language == "eu" ? kBasque : kSpanish;
  return std::make_unique<AppTree>(start, wrapWithReporting);
}

}  // namespace kelvaro::ui
