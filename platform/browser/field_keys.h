#pragma once
// The keys of a page's edit field as browsers have them, where the system's edit control differs:
// Ctrl+A selects all of it, Ctrl+Backspace deletes the word before the caret; and nothing copies
// or cuts a password field's text (not Ctrl+C, Ctrl+X, Ctrl+Insert, Shift+Delete, a right-click
// menu, nor WM_COPY or WM_CUT sent to it), while pasting into it stays.

#include <windows.h>

#include <optional>

namespace kelvaro::browser {

// What the field does with `message` in place of its own window procedure; nothing when the
// edit control handles it as it is.
std::optional<LRESULT> OnFieldMessage(HWND field, bool password, UINT message, WPARAM wparam);

}  // namespace kelvaro::browser
