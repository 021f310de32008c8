#pragma once
// What the channel operations reach of the main window: its native handle, the OAuth manager,
// the sign-in window object and the renewal flag. The main window implements it; the channel
// handlers capture it and keep no state of their own. Main thread only.
//
// The OAuth manager is shared: a sign-in window that was handed a manager keeps it alive for as
// long as it can exchange a code with it, also after "setEnvironment" has replaced it here.

#include <windows.h>

#include <memory>

namespace kelvaro {

class OAuthManager;
class AuthWebViewWindow;

class HostServices {
 public:
  virtual ~HostServices() = default;

  // The main window's native handle (the parent of the sign-in window, the window that is
  // titled, sized and shown).
  virtual HWND MainWindowHandle() const = 0;

  // Replaced when the environment changes; never null once the main window is created.
  virtual std::shared_ptr<OAuthManager>& oauth_manager() = 0;
  // Null until the first sign-in; replaced by each linking and by the diagnostic sign-in,
  // reused by the silent renewal.
  virtual std::unique_ptr<AuthWebViewWindow>& auth_window() = 0;
  // Set and cleared only by the silent token renewal.
  virtual bool& refresh_in_progress() = 0;
};

}  // namespace kelvaro
