#pragma once
// The main window's part for tests of the channel operations: a real (hidden) top-level window
// that hands WM_OAUTH_COMPLETE to the current sign-in window object as the program's main
// window does, with the OAuth manager, the sign-in window slot and the renewal flag that the
// operations reach through HostServices.

#include <windows.h>

#include <memory>
#include <string>

#include "host/auth_webview_window.h"
#include "host/host_services.h"
#include "host/oauth_manager.h"

namespace kelvaro::test {

class TestHost : public HostServices {
 public:
  // The manager gets an empty base address and these client credentials.
  explicit TestHost(std::string client_id = "test-client", std::string client_secret = "test-secret");
  ~TestHost() override;
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  HWND MainWindowHandle() const override { return hwnd_; }
  std::shared_ptr<OAuthManager>& oauth_manager() override { return oauth_manager_; }
  std::unique_ptr<AuthWebViewWindow>& auth_window() override { return auth_window_; }
  bool& refresh_in_progress() override { return refresh_in_progress_; }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  HWND hwnd_ = nullptr;
  std::shared_ptr<OAuthManager> oauth_manager_;
  std::unique_ptr<AuthWebViewWindow> auth_window_;
  bool refresh_in_progress_ = false;
};

}  // namespace kelvaro::test
