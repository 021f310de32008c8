#pragma once
// The embedded browser of the sign-in window: an environment created asynchronously with a
// user-data folder, a controller that puts a browser view into a window, navigation with a
// cancellable navigation-starting event for the first address and every redirect hop, a
// navigation-completed event, and the cookies of the browser's profile.
//
// Every callback and event arrives on the thread that created the environment, through its
// message loop; a handler may block inside an event. The sign-in window uses only this interface,
// so a full embedded browser can take this layer's place.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/cookie_jar.h"
#include "browser/html_page.h"

namespace kelvaro::browser {

// Why a navigation failed, numbered as the embedded browser that this layer stands in for numbers
// its web error statuses: the number goes into the log, and must mean the same whichever browser
// is underneath.
enum class WebErrorStatus : int {
  kUnknown = 0,  // also an answer of 400 or more that has no better reason below
  kCertificateNameMismatch = 1,
  kCertificateExpired = 2,
  kClientCertificateInvalid = 3,
  kCertificateRevoked = 4,
  kCertificateInvalid = 5,
  kServerUnreachable = 6,
  kTimeout = 7,
  kInvalidServerResponse = 8,
  kConnectionAborted = 9,
  kConnectionReset = 10,
  kDisconnected = 11,
  kCannotConnect = 12,
  kHostNameNotResolved = 13,
  kOperationCanceled = 14,
  kRedirectFailed = 15,      // too many redirects, or a redirect to an unusable address
  kUnexpectedError = 16,     // also an address the browser cannot load (not http or https)
  kAuthenticationRequired = 17,       // an answer of 401
  kProxyAuthenticationRequired = 18,  // an answer of 407
};

struct NavigationStartingEventArgs {
  std::wstring uri;
  bool is_redirected = false;
  std::uint64_t navigation_id = 0;
  bool cancel = false;  // set by a handler: the address is never fetched
};

struct NavigationCompletedEventArgs {
  bool is_success = false;
  WebErrorStatus web_error_status = WebErrorStatus::kUnknown;
  int http_status = 0;  // 0 when no answer was received
  std::uint64_t navigation_id = 0;
};

class WebView {
 public:
  virtual ~WebView() = default;

  // Starts a navigation; E_INVALIDARG for an address that cannot be parsed. A later navigation
  // supersedes one still in progress.
  virtual HRESULT Navigate(const std::wstring& uri) = 0;
  virtual void AddNavigationStarting(std::function<void(NavigationStartingEventArgs&)> handler) = 0;
  virtual void AddNavigationCompleted(std::function<void(const NavigationCompletedEventArgs&)> handler) = 0;

  // Cookies of the profile that would be sent to `uri`, or all of them for an empty `uri`;
  // answered later, through the message loop.
  virtual HRESULT GetCookies(const std::wstring& uri,
                             std::function<void(HRESULT, std::vector<Cookie>)> completed) = 0;

  // What is shown, and what a person does with it (used by tests and diagnostics).
  virtual std::wstring Source() const = 0;  // address of the page shown
  virtual HtmlPage Page() const = 0;
  // Types into the field named `name` of form `form`; false when there is no such field.
  virtual bool SetFieldText(size_t form, const std::string& name, const std::string& text) = 0;
  // Presses the first submit button of form `form`; false when it has none.
  virtual bool ClickSubmit(size_t form) = 0;
};

class Controller {
 public:
  virtual ~Controller() = default;
  virtual std::shared_ptr<WebView> CoreWebView() = 0;
  virtual void SetBounds(const RECT& bounds) = 0;
  virtual void SetIsVisible(bool visible) = 0;
  // Gives the keyboard focus to the page (its host window got it): to the control that had it
  // last, else to the page's autofocus control, else to the page itself.
  virtual void MoveFocus() = 0;
  // Ends the browser of this controller: its view window goes, and no event fires afterwards.
  virtual void Close() = 0;
  virtual HWND ViewWindow() const = 0;
};

class Environment {
 public:
  virtual ~Environment() = default;
  // Makes a controller whose view is a child of `parent`.
  virtual HRESULT CreateController(HWND parent,
                                   std::function<void(HRESULT, std::shared_ptr<Controller>)> completed) = 0;
};

// Creates an environment whose profile (cookies) lives in `user_data_folder`, created when
// missing. A failing result means the handler is never called.
HRESULT CreateEnvironment(const std::wstring& user_data_folder,
                          std::function<void(HRESULT, std::shared_ptr<Environment>)> completed);

}  // namespace kelvaro::browser
