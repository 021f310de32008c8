#pragma once
// The program's main window: hosts the engine's view with the user-interface module, cleans up
// certificates left without a session at start, creates the OAuth manager with the client
// registration for the stored environment, registers the native bridge and authenticator
// channels and the tray plug-in, and is shown once the module has drawn its first frame.
// Closing only hides it; destroying it clears the certificates and both profiles' tokens.

#include <windows.h>

#include <memory>

#include "engine/engine_project.h"
#include "engine/method_channel.h"
#include "engine/view_controller.h"
#include "host/auth_webview_window.h"
#include "host/host_services.h"
#include "host/method_dispatcher.h"
#include "host/oauth_manager.h"
#include "host/win32_window.h"

namespace kelvaro {

inline constexpr wchar_t kMainWindowTitle[] = L"Kelvaro";

class HostWindow : public Win32Window, public HostServices {
 public:
  explicit HostWindow(const engine::EngineProject& project);
  ~HostWindow() override;

  HWND MainWindowHandle() const override { return GetHandle(); }
  std::shared_ptr<OAuthManager>& oauth_manager() override { return oauth_manager_; }
  std::unique_ptr<AuthWebViewWindow>& auth_window() override { return auth_window_; }
  bool& refresh_in_progress() override { return refresh_in_progress_; }

  // The engine and its view; null before creation and after destruction.
  engine::ViewController* view_controller() const { return view_controller_.get(); }

 protected:
  LRESULT MessageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
  bool OnCreate() override;
  void OnDestroy() override;

 private:
  std::unique_ptr<engine::MethodChannel> MakeChannel(const char* name, channels::MethodDispatcher handler);
  void RegisterNativeBridgeChannel();
  void RegisterAuthenticatorChannel();

  engine::EngineProject project_;
  std::unique_ptr<engine::ViewController> view_controller_;
  std::unique_ptr<engine::MethodChannel> native_bridge_channel_;
  std::unique_ptr<engine::MethodChannel> authenticator_channel_;
  std::shared_ptr<OAuthManager> oauth_manager_;
  std::unique_ptr<AuthWebViewWindow> auth_window_;
  bool refresh_in_progress_ = false;
};

}  // namespace kelvaro
