#pragma once
// The page the browser shows in place of one that could not be loaded, as an embedded browser
// shows its own: the host that could not be reached and why, in plain words, and a button that
// loads again, so that a person is not left before a dead end. In Spanish, the language of the
// sign-in pages it stands in for. It names the host only: an address's path and query may hold
// what a person typed (a form sent with GET) or who they are (a sign-in hint).

#include <optional>
#include <string>

#include "browser/browser.h"
#include "browser/url.h"

namespace kelvaro::browser {

// Why the page failed when the status alone does not say it.
enum class ErrorDetail {
  kNone,
  kCutShort,        // the answer ended before its Content-Length
  kOverBound,       // the answer is larger than the browser keeps of a page
  kInvalidAddress,  // a form's action is no address
};

// What the button does, if there is one.
enum class ErrorRetry {
  kNone,      // nothing to load again (an address this browser cannot load)
  kAddress,   // loads the address that failed again
  kFormPage,  // loads the page that held the form that was sent, which is not sent again
};

struct ErrorPageContent {
  std::optional<Url> address;  // the address that failed; none when there was none to load
  WebErrorStatus status = WebErrorStatus::kUnknown;
  ErrorDetail detail = ErrorDetail::kNone;
  ErrorRetry retry = ErrorRetry::kNone;
};

// The page as HTML; the host is escaped, so whatever it holds is shown as text. Its one form is
// the retry button, which sends no field.
std::string ErrorPageHtml(const ErrorPageContent& content);

// The text of the retry button.
inline constexpr char kRetryButton[] = "Volver a intentarlo";

}  // namespace kelvaro::browser
