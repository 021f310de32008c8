#pragma once
// The page the browser shows in place of one that could not be loaded, as an embedded browser
// shows its own: the address that failed and why, so that a person is not left before an empty
// window. In Spanish, the language of the sign-in pages it stands in for.

#include <string>

#include "browser/browser.h"

namespace kelvaro::browser {

// The page as HTML; the address is escaped, so whatever it holds is shown as text.
std::string ErrorPageHtml(const std::string& address, WebErrorStatus status);

}  // namespace kelvaro::browser
