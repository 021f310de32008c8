#pragma once
// The page the browser shows in place of one that could not be loaded, as an embedded browser
// shows its own: the address that failed and why, so that a person is not left before an empty
// window. In Spanish, the language of the sign-in pages it stands in for. It names the host only:
// an address's path and query may hold what a person typed (a form sent with GET) or who they
// are (a sign-in hint).

#include <string>

#include "browser/browser.h"
#include "browser/url.h"

namespace kelvaro::browser {

// The page as HTML; the host is escaped, so whatever it holds is shown as text.
std::string ErrorPageHtml(const Url& address, WebErrorStatus status);

}  // namespace kelvaro::browser
