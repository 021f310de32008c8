#pragma once
// A person's click on a window of the test's thread, delivered as the system delivers it: the
// press to the window under the point (a window that lets clicks through, as a static text does,
// hands it to the one beneath), the release to the window that captured the mouse on the press,
// else to the one under the point then. The point stays where it is on the screen between the
// two, so a control that moved away in between is no longer under it. Messages are pumped until
// each has been handled.

#include <windows.h>

namespace kelvaro::test {

// `point` in `window`'s client coordinates; the right button with `right`.
void ClickAt(HWND window, POINT point, bool right = false);
// The window that the system gives a click at `screen` to, looking from `root` down.
HWND WindowAtPoint(HWND root, POINT screen);

// A click put into the system's input as the mouse puts it: the pointer moved to `screen`, the
// button pressed and released there. The system finds the window under the pointer itself and,
// when its window is not the active one, activates it first (WM_MOUSEACTIVATE), as for a
// person's click on an inactive window; a menu that is open takes the click. Nothing is pumped:
// the caller waits for what the click does, and may call this from a thread of its own while
// the window's thread is in a menu's loop.
void SystemClickAt(POINT screen, bool right = false);

}  // namespace kelvaro::test
