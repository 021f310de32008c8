#pragma once
// The browser's view: its window, a child of the host's, which shows the page (page_layout) and
// hands what a person does on it to the navigator, over the view's own fetch worker and the
// profile's cookies.

#include <windows.h>

#include <memory>

#include "browser/browser.h"
#include "browser/browser_profile.h"

namespace kelvaro::browser {

// A browser whose view window is a child of `parent`, or null with `failure` set when the window
// cannot be made.
std::shared_ptr<Controller> MakeBrowserView(std::shared_ptr<BrowserProfile> profile, HWND parent, HRESULT& failure);

}  // namespace kelvaro::browser
