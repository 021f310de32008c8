#pragma once
// A field's placeholder as a browser shows it: inside the field, in grey, while the field is
// empty, also while it has the focus, and gone with the first character. Drawn by the page over
// what the edit control drew, since the system's edit control shows a cue text only in some
// versions of it.

#include <windows.h>

#include <string>

namespace kelvaro::browser {

// After the field drew itself: the placeholder over it, when the field is empty. `dc` is the one
// the field was printed into (WM_PRINTCLIENT); null: the field's own (WM_PAINT).
void DrawPlaceholder(HWND field, HDC dc, const std::wstring& placeholder);

// The field's text changed (EN_CHANGE): it is drawn again whole, so that no part of the
// placeholder stays beside what is typed, and the placeholder comes back when it is emptied.
void PlaceholderFieldChanged(HWND field);

}  // namespace kelvaro::browser
