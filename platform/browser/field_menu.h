#pragma once
// A page's edit field under the right button, as browsers have it: the press focuses the field
// with the caret where it was pressed, unless it was pressed inside the selection, which stays;
// and the field's edit menu. A text field's menu is the system's own. A password field's is the
// page's own, in which Cut and Copy are greyed and do nothing, while Undo, Paste, Delete and
// Select All work: the system's edit menu is not the page's to trust with what its Copy does.

#include <windows.h>

namespace kelvaro::browser {

// The right button pressed at `point` (the field's client coordinates).
void FocusForMenu(HWND field, POINT point);

// The password field's edit menu, at `screen` (WM_CONTEXTMENU's point), or below the caret when
// it was asked for from the keyboard (-1, -1). Returns once the menu is closed, with its command
// done.
void ShowPasswordMenu(HWND field, LPARAM screen);

}  // namespace kelvaro::browser
