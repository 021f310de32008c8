#pragma once
// The keys of a page's edit field as browsers have them, where the system's edit control differs:
// Ctrl+A selects all of it, Ctrl+Backspace deletes the word before the caret (both with Alt up:
// AltGr is Ctrl+Alt); the right button, the menu key and Shift+F10 open its edit menu
// (field_menu); and nothing copies or cuts a password field's text (not Ctrl+C, Ctrl+X,
// Ctrl+Insert, Shift+Delete, with Shift or Ctrl held as well, its edit menu, nor WM_COPY or WM_CUT
// sent to it), while pasting into it stays.

#include <windows.h>

#include <optional>

namespace kelvaro::browser {

// What the field does with `message` in place of its own window procedure; nothing when the
// edit control handles it as it is.
std::optional<LRESULT> OnFieldMessage(HWND field, bool password, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace kelvaro::browser
