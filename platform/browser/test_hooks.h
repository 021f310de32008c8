#pragma once
// What tests script into the browser layer: failures standing in for a browser that is not
// installed or breaks, and a DPI standing in for a monitor of another scale. Kept apart from the
// browser's interface (browser.h), which a full embedded browser can take the place of; product
// code never calls the setters.

#include <windows.h>

namespace kelvaro::browser {

struct ScriptedFailures {
  bool environment_call = false;  // CreateEnvironment fails without calling its handler
  bool environment = false;       // the environment handler receives a failure
  bool controller = false;        // the controller handler receives a failure
  bool navigation = false;        // every navigation fails to load (kCannotConnect)
  bool cookies_call = false;      // GetCookies fails without calling its handler
  bool cookies = false;           // the GetCookies handler receives a failure and no cookies
};
void SetScriptedFailures(const ScriptedFailures& failures);
const ScriptedFailures& CurrentScriptedFailures();

// The DPI in place of the view window's own, standing in for a move of the window to a monitor
// of another scale, which a machine of one monitor cannot make; 0 (the default) is the window's
// own. It takes effect at the view's next WM_DPICHANGED_AFTERPARENT.
void SetScriptedDpi(UINT dpi);
UINT ScriptedDpi();

}  // namespace kelvaro::browser
