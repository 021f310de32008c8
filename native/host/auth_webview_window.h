#pragma once
// The sign-in window: an embedded browser in which the user signs in to the identity service of
// one profile with the OAuth 2 authorization-code flow. It watches every navigation for the
// redirect address, cancels it, exchanges the code for tokens and hands the result to the main
// window through WM_OAUTH_COMPLETE; the main window then runs the flow's completion from its
// message loop. After a redirect the window is hidden and kept, so the next silent renewal can
// use the same browser and its sign-in session.
//
// Every flow's completion runs exactly once: flows are numbered, the message carries the number,
// the completion is moved out before it runs, and a flow that could otherwise never finish (the
// window closed, the object replaced or destroyed, a failed reuse navigation, a silent renewal
// stuck on a sign-in page) finishes with an absent token. When WM_OAUTH_COMPLETE cannot be
// posted (no main window, or PostMessageW fails), the completion runs at once, without a token.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "core/unique_handle.h"
#include "host/oauth_manager.h"

namespace kelvaro {

struct IconTraits {
  using Type = HICON;
  static Type Invalid() noexcept { return nullptr; }
  static void Close(Type h) noexcept { DestroyIcon(h); }
};

// Posted to the main window: wParam carries the flow number, lParam is 0. Anyone on the desktop
// can post it, so the number is only looked up (see AuthWebViewWindow::OnCompleteMessage).
constexpr UINT WM_OAUTH_COMPLETE = WM_USER + 100;

class AuthWebViewWindow {
 public:
  using Completion = std::function<void(std::optional<veltra::OAuthToken>)>;

  // How long a hidden (silent) flow may wait for the redirect before it ends without a token:
  // a silent renewal that lands on a sign-in page would otherwise wait for ever.
  static constexpr DWORD kDefaultSilentTimeoutMs = 60000;

  explicit AuthWebViewWindow(HWND parent, DWORD silent_timeout_ms = kDefaultSilentTimeoutMs);
  ~AuthWebViewWindow();
  AuthWebViewWindow(const AuthWebViewWindow&) = delete;
  AuthWebViewWindow& operator=(const AuthWebViewWindow&) = delete;

  // The window keeps a share of `manager` for as long as it can exchange a code with it, so the
  // main window may replace its own manager meanwhile.
  void StartOAuthFlow(const std::string& url, const std::string& redirectUri, std::shared_ptr<OAuthManager> manager,
                      UserType userType, Completion completion, const std::string& language, bool silent);

  // Runs the completion of flow `flow` with the kept result, once; a message of another flow is
  // ignored. The object may be destroyed by the completion itself: nothing of it is touched after.
  void InvokeCallback(std::uint64_t flow);

  // The main window's handling of WM_OAUTH_COMPLETE: `current` is its sign-in window object
  // (may be null). Runs the completion of flow `wparam` once, whether it belongs to `current`
  // or to an object that is gone; a number it does not know, and lParam, are ignored.
  static void OnCompleteMessage(AuthWebViewWindow* current, WPARAM wparam, LPARAM lparam);

  // The browser of the window, for the cookie query; null until it exists.
  std::shared_ptr<browser::WebView> WebView() const { return webview_; }
  HWND Window() const { return hwnd_; }
  // A flow whose completion has not run yet: still waiting for its redirect, or its result on
  // the way through the message loop.
  bool FlowPending() const { return static_cast<bool>(callback_); }
  std::uint64_t CurrentFlow() const { return flow_; }

 private:
  friend LRESULT CALLBACK OAuthWindowProc(HWND, UINT, WPARAM, LPARAM);

  bool CreateOAuthWindow(bool silent);
  // Hides and destroys the window, as no person's closing of it: the flow is not abandoned.
  void DestroyOAuthWindow();
  // The window or its browser could not be made: logs `what`, hides the window and ends the
  // flow at once without a token.
  void FailBrowserStart(const char* what);
  void InitializeWebView();
  void OnEnvironmentCreated(HRESULT result, std::shared_ptr<browser::Environment> environment);
  void OnControllerCreated(HRESULT result, std::shared_ptr<browser::Controller> controller);
  void OnNavigationStarting(browser::NavigationStartingEventArgs& args);
  void OnNavigationCompleted(const browser::NavigationCompletedEventArgs& args);
  void HandleRedirect(const std::string& uri);
  // Posts WM_OAUTH_COMPLETE for the pending flow with `result` kept; false when nothing is
  // pending or the message could not be posted (the completion then stays pending, for
  // RunCompletionNow).
  bool PostCompletion(std::optional<veltra::OAuthToken> result);
  // Posts WM_OAUTH_COMPLETE of the current flow number; false (logged) when there is no main
  // window or PostMessageW fails.
  bool PostToMainWindow() const;
  // Ends the pending flow with an absent token through the message loop, or at once when the
  // message cannot be posted.
  void AbandonFlow(const char* why);
  // Hands a completion that has not run yet to the main window's message loop, detached from
  // this object (which is being destroyed or starts another flow): it waits in a table of the
  // main thread for WM_OAUTH_COMPLETE with its flow number. When the message cannot be posted,
  // it runs at once without a token.
  void OrphanPendingFlow();
  // Runs a completion that is pending and not on its way through the message loop now, with an
  // absent token (the creation failures, and a message that could not be posted). Nothing of
  // the object is touched afterwards.
  void RunCompletionNow();
  // Hides the window, before it is destroyed too. When it has the activation, the main window
  // takes it back: the keyboard and its focus return to where the person opened the sign-in.
  void Hide();
  void EmptyPage();

  HWND parent_hwnd_;
  HWND hwnd_ = nullptr;
  UniqueHandle<IconTraits> small_icon_;  // the window's small icon, which WM_SETICON leaves to us
  std::shared_ptr<browser::Environment> environment_;
  std::shared_ptr<browser::Controller> controller_;
  std::shared_ptr<browser::WebView> webview_;
  std::string auth_url_;
  std::vector<std::string> flow_parameters_;  // the names of auth_url_'s query parameters, and "_t"
  std::string redirect_uri_;
  std::shared_ptr<OAuthManager> oauth_manager_;
  UserType user_type_ = UserType::ciudadano;
  Completion callback_;
  std::optional<veltra::OAuthToken> result_token_;
  std::string language_ = "es";

  std::uint64_t flow_ = 0;          // number of the current flow
  bool completion_posted_ = false;  // the current flow's WM_OAUTH_COMPLETE is on its way
  std::optional<std::string> expected_state_;  // used up by the flow's first redirect
  bool silent_ = false;
  DWORD silent_timeout_ms_;
  // Callbacks of the browser hold this weakly: one that arrives after the object is gone does
  // nothing.
  std::shared_ptr<AuthWebViewWindow*> alive_;
};

}  // namespace kelvaro
