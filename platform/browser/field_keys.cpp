#include "browser/field_keys.h"

#include <string>

#include "browser/field_menu.h"
#include "browser/page_form_state.h"
#include "browser/text_editing.h"

namespace kelvaro::browser {
namespace {

constexpr wchar_t kCtrlA = 0x01;
constexpr wchar_t kCtrlC = 0x03;
constexpr wchar_t kCtrlX = 0x18;
constexpr wchar_t kCtrlBackspace = 0x7F;

bool Down(int key) { return GetKeyState(key) < 0; }

void DeleteWordBefore(HWND field, bool password) {
  if ((GetWindowLongW(field, GWL_STYLE) & ES_READONLY) != 0) return;
  DWORD from = 0;
  DWORD to = 0;
  SendMessageW(field, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  if (from == to) {
    // A password field reads its own text: this is no route out of it.
    from = static_cast<DWORD>(WordDeletionStart(WindowText(field), to, password));
    if (from == to) return;
    SendMessageW(field, EM_SETSEL, from, to);
  }
  SendMessageW(field, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L""));
}

// The keys that ask for a field's edit menu: the menu key, and Shift+F10.
bool IsMenuKey(WPARAM key) { return key == VK_APPS || (key == VK_F10 && Down(VK_SHIFT)); }

}  // namespace

std::optional<LRESULT> OnFieldMessage(HWND field, bool password, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      if (IsMenuKey(wparam)) {
        SendMessageW(field, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(field), MAKELPARAM(-1, -1));
        return 0;
      }
      if (message == WM_SYSKEYDOWN) return std::nullopt;
      const bool ctrl = Down(VK_CONTROL);
      const bool shift = Down(VK_SHIFT);
      // AltGr is Ctrl+Alt, and AltGr+A types a letter on some keyboards: only Ctrl alone.
      const bool ctrl_alone = ctrl && !Down(VK_MENU);
      if (ctrl_alone && !shift && wparam == 'A') {
        SendMessageW(field, EM_SETSEL, 0, -1);
        return 0;
      }
      if (ctrl_alone && wparam == VK_BACK) {
        DeleteWordBefore(field, password);
        return 0;
      }
      // The edit control's own routes to the clipboard that are keys, not characters, with
      // Shift or Ctrl held as well or not: Ctrl+Insert copies, Shift+Delete cuts.
      if (password && ((ctrl && wparam == VK_INSERT) || (shift && wparam == VK_DELETE))) {
        DWORD from = 0;
        DWORD to = 0;
        SendMessageW(field, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
        // Shift+Delete with nothing selected deletes a character, as in any field.
        if (wparam == VK_INSERT || from != to) return 0;
      }
      return std::nullopt;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP:
      // The menu opened on the key's press; the system would open it (or the window's menu
      // bar, for F10) once more on its release.
      if (IsMenuKey(wparam)) return 0;
      return std::nullopt;
    case WM_RBUTTONDOWN:
      FocusForMenu(field, {static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))});
      return std::nullopt;
    case WM_CHAR:
      // The characters of the keys handled on their press would only beep or be typed.
      if (wparam == kCtrlA || wparam == kCtrlBackspace) return 0;
      if (password && (wparam == kCtrlC || wparam == kCtrlX)) return 0;
      return std::nullopt;
    case WM_COPY:
    case WM_CUT:
      if (password) return 0;
      return std::nullopt;
    case WM_CONTEXTMENU:
      if (!password) return std::nullopt;
      ShowPasswordMenu(field, lparam);
      return 0;
    default:
      return std::nullopt;
  }
}

}  // namespace kelvaro::browser
