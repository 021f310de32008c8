/*
 * Gives a page's edit field its right-button behaviour. FocusForMenu moves the caret to the
 * pressed character unless the press falls inside a non-empty selection. ShowPasswordMenu reads
 * the field's style, selection, length, undo and clipboard state, and builds a popup with Cut and
 * Copy always greyed. It tracks that popup until it closes and sends the chosen command back to
 * the field as an edit message. The menu is held by UniqueMenu, so it is destroyed on every
 * return.
 */
#include "browser/field_menu.h"

#include <windowsx.h>

#include <algorithm>

#include "core/unique_handle.h"

namespace kelvaro::browser {
namespace {

// Lets UniqueHandle own an HMENU: nullptr is the empty value, and DestroyMenu frees it.
struct MenuTraits {
  using Type = HMENU;
  static Type Invalid() noexcept { return nullptr; }
  static void Close(Type h) noexcept { DestroyMenu(h); }
};
using UniqueMenu = UniqueHandle<MenuTraits>;

// The commands of the password field's menu; 0 is "nothing chosen".
enum Command : UINT { kUndo = 1, kCut, kCopy, kPaste, kDelete, kSelectAll };

struct Selection {
  DWORD from = 0;
  DWORD to = 0;
};

Selection SelectionOf(HWND field) {
  Selection s;
  SendMessageW(field, EM_GETSEL, reinterpret_cast<WPARAM>(&s.from), reinterpret_cast<LPARAM>(&s.to));
  // EM_GETSEL may report the ends in either order; after the swap from <= to, so callers test for
  // a non-empty selection with from < to.
  if (s.from > s.to) std::swap(s.from, s.to);
  return s;
}

void Append(HMENU menu, UINT command, const wchar_t* text, bool enabled) {
  AppendMenuW(menu, MF_STRING | (enabled ? MF_ENABLED : MF_GRAYED), command, text);
}

// Where a menu asked for from the keyboard opens: below the caret, on the screen.
POINT BelowCaret(HWND field) {
  POINT caret{};
  // Without the focus the caret belongs to another window, so the client origin is used and the
  // menu opens at the field's left edge.
  if (GetFocus() != field || !GetCaretPos(&caret)) caret = {0, 0};
  RECT client{};
  GetClientRect(field, &client);
  POINT at{caret.x, client.bottom};
  ClientToScreen(field, &at);
  return at;
}

}  // namespace

void FocusForMenu(HWND field, POINT point) {
  if (GetFocus() != field) SetFocus(field);
  const LRESULT hit = SendMessageW(field, EM_CHARFROMPOS, 0, MAKELPARAM(point.x, point.y));
  if (hit == -1) return;
  const DWORD at = LOWORD(hit);
  const Selection s = SelectionOf(field);
  // A press inside the selection keeps it. With a selection of 2..5, a press on 3 leaves it, while
  // a press on 5 moves the caret there, since the end is exclusive.
  if (s.from < s.to && at >= s.from && at < s.to) return;
  SendMessageW(field, EM_SETSEL, at, at);
}

void ShowPasswordMenu(HWND field, LPARAM screen) {
  if (GetFocus() != field) SetFocus(field);
  // A read-only field greys Undo, Paste and Delete, but Select All still works.
  const bool editable = (GetWindowLongW(field, GWL_STYLE) & ES_READONLY) == 0;
  const Selection s = SelectionOf(field);
  const bool selected = s.from < s.to;
  const int length = GetWindowTextLengthW(field);
  UniqueMenu menu(CreatePopupMenu());
  if (!menu) return;
  // The system's edit menu's entries, in its order, with the page's language.
  Append(menu.get(), kUndo, L"&Deshacer", editable && SendMessageW(field, EM_CANUNDO, 0, 0) != 0);
  AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
  Append(menu.get(), kCut, L"Cor&tar", false);
  Append(menu.get(), kCopy, L"&Copiar", false);
  Append(menu.get(), kPaste, L"&Pegar", editable && IsClipboardFormatAvailable(CF_UNICODETEXT));
  Append(menu.get(), kDelete, L"&Eliminar", editable && selected);
  AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
  // Enabled only while something is unselected. With length 8, a selection of 0..8 greys it and
  // 0..7 enables it.
  Append(menu.get(), kSelectAll, L"Seleccionar &todo",
         length > 0 && (s.from != 0 || s.to != static_cast<DWORD>(length)));
  POINT at{GET_X_LPARAM(screen), GET_Y_LPARAM(screen)};
  // WM_CONTEXTMENU gives (-1, -1) when the menu key or Shift+F10 asked for it.
  if (at.x == -1 && at.y == -1) at = BelowCaret(field);
  // TPM_RETURNCMD returns the chosen id, or 0 when dismissed. TPM_NONOTIFY keeps WM_COMMAND from
  // the field, so the switch below is the only place a choice acts.
  const UINT chosen = static_cast<UINT>(TrackPopupMenu(
      menu.get(), TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y, 0, field,
      nullptr));
  // Cut and Copy have no command here: greyed, and nothing even if a click reached them.
  switch (chosen) {
    case kUndo: SendMessageW(field, EM_UNDO, 0, 0); break;
    case kPaste: SendMessageW(field, WM_PASTE, 0, 0); break;
    case kDelete: SendMessageW(field, WM_CLEAR, 0, 0); break;
    // Start 0 with end -1 selects the whole text.
    case kSelectAll: SendMessageW(field, EM_SETSEL, 0, -1); break;
    default: break;
  }
}

}  // namespace kelvaro::browser
