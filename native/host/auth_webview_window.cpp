#include "host/auth_webview_window.h"

#include <knownfolders.h>
#include <shlobj.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <map>

#include "core/encoding.h"
#include "core/logger.h"
#include "host/oauth_redirect.h"

namespace kelvaro {
namespace {

// The parameter that makes a reused browser's address a new one.
constexpr char kCacheBusterParameter[] = "_t";

constexpr wchar_t kWindowClass[] = L"VeltraOAuthWindow";
constexpr int kWindowSize = 800;
constexpr int kIconResource = 101;
constexpr UINT_PTR kSilentTimer = 1;

// Flow numbers are unique in the process, so a message of a flow of an earlier (replaced)
// window object never matches the flow of the current one.
std::atomic<std::uint64_t> g_next_flow{1};

// A completion whose window object went away while its flow was pending; run from the main
// window's message loop when WM_OAUTH_COMPLETE with its flow number arrives.
struct OrphanedCompletion {
  AuthWebViewWindow::Completion completion;
  std::optional<veltra::OAuthToken> result;
};

// Kept here, never in the message: any process on the desktop can post WM_OAUTH_COMPLETE, so
// its parameters are only ever looked up, never trusted. Main thread only, as are the flows.
std::map<std::uint64_t, OrphanedCompletion>& OrphanedCompletions() {
  static std::map<std::uint64_t, OrphanedCompletion> table;
  return table;
}

std::string HexHresult(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(hr));
  return text;
}

std::int64_t UnixMillis() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  const ULONGLONG ticks = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return static_cast<std::int64_t>((ticks - 116444736000000000ULL) / 10000);
}

void RunSafely(const AuthWebViewWindow::Completion& completion, std::optional<veltra::OAuthToken> token) {
  try {
    completion(std::move(token));
    Logger::Info("Callback invoked successfully on main thread");
  } catch (const std::exception& e) {
    Logger::Error(std::string("Exception in callback: ") + e.what());
  } catch (...) {
    Logger::Error("Unknown exception in callback");
  }
}

}  // namespace

LRESULT CALLBACK OAuthWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<AuthWebViewWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (message) {
    case WM_SIZE:
      if (self != nullptr && self->controller_) {
        RECT bounds{};
        GetClientRect(hwnd, &bounds);
        self->controller_->SetBounds(bounds);
      }
      return 0;
    case WM_SETFOCUS:
      // The window became active again: the keyboard goes on where it was on the page.
      if (self != nullptr && self->controller_) self->controller_->MoveFocus();
      return 0;
    case WM_TIMER:
      if (self != nullptr && wparam == kSilentTimer) {
        KillTimer(hwnd, kSilentTimer);
        self->AbandonFlow("Silent sign-in did not reach the redirect in time - ending the flow without a token");
      }
      return 0;
    case WM_CLOSE:
      // The close box, Alt+F4 or the window menu: the default handling destroys the window,
      // hidden first so that the main window has the keyboard back.
      if (self != nullptr) self->Hide();
      return DefWindowProcW(hwnd, message, wparam, lparam);
    case WM_DESTROY:
      if (self != nullptr) {
        self->hwnd_ = nullptr;
        // The user closed the window: the flow can no longer reach its redirect.
        self->AbandonFlow("Sign-in window closed before the redirect - ending the flow without a token");
      }
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

AuthWebViewWindow::AuthWebViewWindow(HWND parent, DWORD silent_timeout_ms)
    : parent_hwnd_(parent), silent_timeout_ms_(silent_timeout_ms), alive_(std::make_shared<AuthWebViewWindow*>(this)) {}

AuthWebViewWindow::~AuthWebViewWindow() {
  alive_.reset();
  if (controller_) {
    controller_->Close();
    controller_.reset();
  }
  DestroyOAuthWindow();
  webview_.reset();
  // The owner is in the middle of replacing or destroying this object and must not be
  // re-entered: a flow that has not run its completion yet finishes from the message loop.
  OrphanPendingFlow();
}

void AuthWebViewWindow::DestroyOAuthWindow() {
  if (hwnd_ == nullptr) return;
  Hide();
  // Detached first: its WM_DESTROY is no person closing the window.
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
  DestroyWindow(hwnd_);
  hwnd_ = nullptr;
}

void AuthWebViewWindow::OrphanPendingFlow() {
  if (!callback_) return;
  // A result already posted for this flow goes with it; a flow still waiting gets none.
  const bool posted = completion_posted_;
  OrphanedCompletion orphan{std::move(callback_), posted ? result_token_ : std::nullopt};
  callback_ = nullptr;
  completion_posted_ = false;
  result_token_.reset();
  // A flow whose message is already on its way needs no second one.
  if (posted || PostToMainWindow()) {
    OrphanedCompletions()[flow_] = std::move(orphan);
    return;
  }
  // Nothing would ever run it from the message loop: it runs here, so that its call is answered
  // and a renewal's flag cleared.
  RunSafely(orphan.completion, std::nullopt);
}

bool AuthWebViewWindow::PostToMainWindow() const {
  if (parent_hwnd_ == nullptr) {
    Logger::Error("No main window to post WM_OAUTH_COMPLETE to - ending the sign-in flow without a token");
    return false;
  }
  if (!PostMessageW(parent_hwnd_, WM_OAUTH_COMPLETE, static_cast<WPARAM>(flow_), 0)) {
    Logger::Error("PostMessageW(WM_OAUTH_COMPLETE) failed: " + std::to_string(GetLastError()) +
                  " - ending the sign-in flow without a token");
    return false;
  }
  return true;
}

void AuthWebViewWindow::StartOAuthFlow(const std::string& url, const std::string& redirectUri,
                                       std::shared_ptr<OAuthManager> manager,
                                       UserType userType, Completion completion, const std::string& language,
                                       bool silent) {
  Logger::Info("Starting OAuth flow with URL: " + RedactOAuthParameters(url, QueryParameterNames(url)));
  if (silent) Logger::Info("Mode: HIDDEN (silent renewal after WebView recreation)");
  Logger::Info(std::string("User type: ") + (userType == UserType::profesional ? "profesional" : "ciudadano"));

  // An earlier flow that has not run its completion yet still runs it once (without a token
  // when its redirect never came).
  OrphanPendingFlow();

  auth_url_ = url;
  // What the log may show of the flow's own addresses; everything else in an address (a form
  // sent with GET) is not shown.
  flow_parameters_ = QueryParameterNames(url);
  flow_parameters_.push_back(kCacheBusterParameter);
  redirect_uri_ = redirectUri;
  oauth_manager_ = std::move(manager);
  user_type_ = userType;
  callback_ = std::move(completion);
  language_ = language;
  silent_ = silent;
  flow_ = g_next_flow++;
  completion_posted_ = false;
  expected_state_ = QueryParameter(url, "state");

  if (hwnd_ != nullptr && webview_) {
    Logger::Info("WebView already exists - performing silent OAuth renewal");
    Hide();
    Logger::Info("WebView window kept hidden for silent renewal");
    const std::int64_t t = UnixMillis();
    const std::string navigation = url + "&" + kCacheBusterParameter + "=" + std::to_string(t);
    Logger::Info("Adding cache-buster parameter: _t=" + std::to_string(t));
    Logger::Info("Calling webview_->Navigate() for silent renewal...");
    const HRESULT hr = webview_->Navigate(Utf8ToWide(navigation));
    if (FAILED(hr)) {
      Logger::Error("\xE2\x9D\x8C Navigate() FAILED with HRESULT: 0x" + HexHresult(hr));
      Logger::Error("   Decimal: " + std::to_string(static_cast<long>(hr)));
      AbandonFlow("Silent renewal could not navigate - ending the flow without a token");
      return;
    }
    Logger::Info("\xE2\x9C\x85 Navigate() succeeded - navigating to " +
                 RedactOAuthParameters(navigation, flow_parameters_));
    SetTimer(hwnd_, kSilentTimer, silent_timeout_ms_, nullptr);
    return;
  }

  Logger::Info(silent ? "Creating new WebView window (HIDDEN for silent renewal)"
                      : "Creating new WebView window for initial OAuth");
  // A browser left from a window the user closed is ended first: its events still reach this
  // object, and a navigation of it still in flight must not reach the new flow's redirect.
  if (controller_) {
    controller_->Close();
    controller_.reset();
  }
  webview_.reset();
  // So is a window whose browser could not be made.
  DestroyOAuthWindow();
  if (!CreateOAuthWindow(silent)) {
    FailBrowserStart("Failed to create WebView window");
    return;
  }
  InitializeWebView();
}

bool AuthWebViewWindow::CreateOAuthWindow(bool silent) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = OAuthWindowProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kIconResource));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kWindowClass;
  RegisterClassExW(&wc);  // already registered by an earlier window: fine

  const std::wstring title = language_ == "eu" ? L"Kelvarua - Autentifikazioa" : L"Kelvaro - Autenticaci\u00F3n";
  const int x = (GetSystemMetrics(SM_CXSCREEN) - kWindowSize) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - kWindowSize) / 2;
  hwnd_ = CreateWindowExW(0, kWindowClass, title.c_str(), WS_OVERLAPPEDWINDOW, x, y, kWindowSize, kWindowSize,
                          parent_hwnd_, nullptr, instance, this);
  if (hwnd_ == nullptr) {
    Logger::Error("CreateWindowExW failed");
    return false;
  }
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // WM_SETICON does not take the icon over: this object keeps it as long as a window of it may
  // show it, and frees it.
  small_icon_.reset(static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, 16, 16, 0)));
  if (small_icon_) SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon_.get()));
  if (silent) {
    Logger::Info("WebView window created hidden \xE2\x80\x94 will stay hidden for silent renewal");
    SetTimer(hwnd_, kSilentTimer, silent_timeout_ms_, nullptr);
  } else {
    ShowWindow(hwnd_, SW_SHOW);
    UpdateWindow(hwnd_);
  }
  return true;
}

void AuthWebViewWindow::InitializeWebView() {
  Logger::Info("Initializing WebView2");
  PWSTR local = nullptr;
  std::wstring folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local)) && local != nullptr) {
    folder = std::wstring(local) + L"\\VeltraWebView2";
  }
  CoTaskMemFree(local);
  if (folder.empty()) {
    FailBrowserStart("Failed to create WebView2 environment");
    return;
  }
  // A handler that runs after another flow began belongs to a window that is gone.
  std::weak_ptr<AuthWebViewWindow*> weak = alive_;
  const HRESULT hr = browser::CreateEnvironment(
      folder, [weak, flow = flow_](HRESULT result, std::shared_ptr<browser::Environment> environment) {
        if (auto alive = weak.lock(); alive && (*alive)->flow_ == flow)
          (*alive)->OnEnvironmentCreated(result, std::move(environment));
      });
  if (FAILED(hr)) {
    // The handler will never run: the flow ends here.
    FailBrowserStart("Failed to create WebView2 environment");
  }
}

void AuthWebViewWindow::OnEnvironmentCreated(HRESULT result, std::shared_ptr<browser::Environment> environment) {
  if (FAILED(result) || !environment || hwnd_ == nullptr) {
    FailBrowserStart("Failed to create WebView2 environment");
    return;
  }
  environment_ = std::move(environment);
  std::weak_ptr<AuthWebViewWindow*> weak = alive_;
  const HRESULT hr = environment_->CreateController(
      hwnd_, [weak, flow = flow_](HRESULT r, std::shared_ptr<browser::Controller> controller) {
        if (auto alive = weak.lock(); alive && (*alive)->flow_ == flow)
          (*alive)->OnControllerCreated(r, std::move(controller));
      });
  if (FAILED(hr)) FailBrowserStart("Failed to create WebView2 controller");
}

void AuthWebViewWindow::OnControllerCreated(HRESULT result, std::shared_ptr<browser::Controller> controller) {
  if (FAILED(result) || !controller) {
    FailBrowserStart("Failed to create WebView2 controller");
    return;
  }
  controller_ = std::move(controller);
  webview_ = controller_->CoreWebView();
  if (hwnd_ != nullptr) {
    RECT bounds{};
    GetClientRect(hwnd_, &bounds);
    controller_->SetBounds(bounds);
  }
  std::weak_ptr<AuthWebViewWindow*> weak = alive_;
  webview_->AddNavigationStarting([weak](browser::NavigationStartingEventArgs& args) {
    if (auto alive = weak.lock()) (*alive)->OnNavigationStarting(args);
  });
  webview_->AddNavigationCompleted([weak](const browser::NavigationCompletedEventArgs& args) {
    if (auto alive = weak.lock()) (*alive)->OnNavigationCompleted(args);
  });
  webview_->Navigate(Utf8ToWide(auth_url_));
  Logger::Info("WebView2 initialized and navigating to: " + RedactOAuthParameters(auth_url_, flow_parameters_));
}

void AuthWebViewWindow::OnNavigationStarting(browser::NavigationStartingEventArgs& args) {
  const std::string uri = WideToUtf8(args.uri);
  if (!redirect_uri_.empty() && uri.starts_with(redirect_uri_)) {
    Logger::Info("Detected OAuth redirect - CANCELING navigation to prevent WebView lock");
    args.cancel = true;
  }
  HandleRedirect(uri);
}

void AuthWebViewWindow::HandleRedirect(const std::string& uri) {
  Logger::Info("Navigation starting: " + RedactOAuthParameters(uri, flow_parameters_));
  if (redirect_uri_.empty() || !uri.starts_with(redirect_uri_)) return;
  Logger::Info("Detected OAuth redirect");
  if (hwnd_ != nullptr) KillTimer(hwnd_, kSilentTimer);

  // The state is used up by the first redirect of a flow: a second redirect can never match.
  const std::optional<std::string> expected = std::exchange(expected_state_, std::nullopt);
  const std::optional<std::string> code = QueryParameter(uri, "code");
  const std::optional<std::string> state = QueryParameter(uri, "state");
  if (!code || !state || !expected || *state != *expected) {
    Logger::Error("Failed to extract authorization code from redirect");
    PostCompletion(std::nullopt);  // nothing when no completion is pending
    Hide();
    EmptyPage();
    RunCompletionNow();  // a result that could not be posted
    return;
  }
  if (completion_posted_ || !callback_) {
    // Nobody would receive the tokens: the code is not spent on an exchange.
    Logger::Error("Callback is null or parent window invalid");
    Hide();
    EmptyPage();
    return;
  }

  Logger::Info("Authorization code extracted: [REDACTED]");
  Logger::Info("Starting token exchange...");
  std::optional<veltra::OAuthToken> token;
  if (oauth_manager_ != nullptr) token = oauth_manager_->ExchangeCode(*code, redirect_uri_, user_type_);
  if (token) {
    Logger::Info("Token exchange successful");
    Logger::Info("Access token: [REDACTED]");
  } else {
    Logger::Error("Token exchange failed - no token returned");
  }
  Logger::Info("Posting callback to main thread...");
  if (PostCompletion(std::move(token))) {
    Logger::Info("Callback posted to main thread");
  } else {
    Logger::Error("Callback is null or parent window invalid");
  }
  Logger::Info("Hiding WebView window (keeping alive for silent renewal)...");
  Hide();
  EmptyPage();
  Logger::Info("WebView window hidden (not destroyed)");
  RunCompletionNow();  // a result that could not be posted
}

void AuthWebViewWindow::OnNavigationCompleted(const browser::NavigationCompletedEventArgs& args) {
  if (args.is_success) {
    Logger::Info("\xE2\x9C\x85 Navigation COMPLETED successfully");
  } else {
    Logger::Error("\xE2\x9D\x8C Navigation FAILED with error status: " +
                  std::to_string(static_cast<int>(args.web_error_status)));
  }
}

bool AuthWebViewWindow::PostCompletion(std::optional<veltra::OAuthToken> result) {
  if (!callback_ || completion_posted_) return false;
  result_token_ = std::move(result);
  if (!PostToMainWindow()) {
    result_token_.reset();  // a token nobody will receive is not kept
    return false;
  }
  completion_posted_ = true;
  return true;
}

void AuthWebViewWindow::AbandonFlow(const char* why) {
  if (!callback_ || completion_posted_) return;
  Logger::Warning(why);
  if (hwnd_ != nullptr) KillTimer(hwnd_, kSilentTimer);
  expected_state_.reset();
  PostCompletion(std::nullopt);
  RunCompletionNow();  // when the message could not be posted
}

void AuthWebViewWindow::FailBrowserStart(const char* what) {
  Logger::Error(what);
  // A window without a browser shows nothing the person could use: it goes, and the main
  // window has the keyboard back, before the flow ends without a token.
  Hide();
  RunCompletionNow();
}

void AuthWebViewWindow::RunCompletionNow() {
  if (!callback_ || completion_posted_) return;
  Completion completion = std::move(callback_);
  callback_ = nullptr;
  completion_posted_ = true;
  // The completion may destroy this object: only locals from here on.
  RunSafely(completion, std::nullopt);
}

void AuthWebViewWindow::Hide() {
  if (hwnd_ == nullptr) return;
  // When the active window hides or goes, the system activates some other window, which for one
  // that is not a popup need not be its owner (Wine takes the next in its order, the
  // notification area's, in another process), and the keyboard then reaches nothing until the
  // person clicks the main window. They came from the main window and go back to it: this window
  // is hidden without handing the activation on, and the main window takes it at once, while
  // this process still owns the foreground, which is what lets it give the foreground away. (The
  // other order, the main window activated while this one still shows, left this window's image
  // on the screen under Wine.) A window the person went to meanwhile keeps the activation, and a
  // main window that is hidden, minimised or disabled is left so.
  if (GetForegroundWindow() == hwnd_ && parent_hwnd_ != nullptr && IsWindowVisible(parent_hwnd_) &&
      !IsIconic(parent_hwnd_) && IsWindowEnabled(parent_hwnd_)) {
    SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    if (!SetForegroundWindow(parent_hwnd_)) {
      Logger::Warning("The main window could not take the activation back from the sign-in window");
    }
  }
  ShowWindow(hwnd_, SW_HIDE);
}

void AuthWebViewWindow::EmptyPage() {
  // The page the person signed in on still holds what they typed, a password among it: the
  // hidden browser shows the empty page instead, until the next flow navigates it.
  if (webview_) webview_->Navigate(L"about:blank");
}

void AuthWebViewWindow::InvokeCallback(std::uint64_t flow) {
  Logger::Info("InvokeCallback called on main thread");
  if (flow != flow_ || !completion_posted_) {
    Logger::Warning("Ignoring a completion message of an earlier sign-in flow");
    return;
  }
  if (!callback_) {
    Logger::Error("Callback is null");
    return;
  }
  // Moved out before it runs, so it runs once, and so the completion may replace or destroy
  // this object: nothing of it is touched afterwards.
  Completion completion = std::move(callback_);
  callback_ = nullptr;
  std::optional<veltra::OAuthToken> result = result_token_;
  RunSafely(completion, std::move(result));
}

void AuthWebViewWindow::OnCompleteMessage(AuthWebViewWindow* current, WPARAM wparam, LPARAM /*lparam*/) {
  const auto flow = static_cast<std::uint64_t>(wparam);
  auto& orphans = OrphanedCompletions();
  if (const auto found = orphans.find(flow); found != orphans.end()) {
    // Out of the table before it runs: the completion may start or end flows itself.
    OrphanedCompletion orphan = std::move(found->second);
    orphans.erase(found);
    Logger::Info("InvokeCallback called on main thread");
    RunSafely(orphan.completion, std::move(orphan.result));
    return;
  }
  // The current object ignores a number that is not its own posted flow.
  if (current != nullptr) current->InvokeCallback(flow);
}

}  // namespace kelvaro
