#include "browser/field_keys.h"

#include <string>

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

}  // namespace

std::optional<LRESULT> OnFieldMessage(HWND field, bool password, UINT message, WPARAM wparam) {
  switch (message) {
    case WM_KEYDOWN: {
      const bool ctrl = Down(VK_CONTROL);
      const bool shift = Down(VK_SHIFT);
      if (ctrl && !shift && wparam == 'A') {
        SendMessageW(field, EM_SETSEL, 0, -1);
        return 0;
      }
      if (ctrl && wparam == VK_BACK) {
        DeleteWordBefore(field, password);
        return 0;
      }
      // The edit control's own routes to the clipboard that are keys, not characters.
      if (password && ((ctrl && !shift && wparam == VK_INSERT) || (shift && !ctrl && wparam == VK_DELETE))) {
        DWORD from = 0;
        DWORD to = 0;
        SendMessageW(field, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
        // Shift+Delete with nothing selected deletes a character, as in any field.
        if (wparam == VK_INSERT || from != to) return 0;
      }
      return std::nullopt;
    }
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
      // No right-click menu on a password field: its copy and cut would take the text out.
      if (password) return 0;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace kelvaro::browser
