/*
 * Simulates key presses by posting messages straight to the focused window inside a given window,
 * not through system input. PressKey sets modifier bits in the thread's keyboard state around a
 * posted key-down and key-up pair. It pumps messages so the target handles them while the
 * modifiers still read as down. TypeText posts one WM_CHAR per character, refocusing before each.
 */
#include "support/keyboard_input.h"

#include "support/message_pump.h"

namespace kelvaro::test {
namespace {

void SetModifier(WORD key, WORD left, bool down) {
  BYTE state[256] = {};
  GetKeyboardState(state);
  const BYTE value = down ? 0x80 : 0x00;
  // The generic and the sided code are both set, so queries on either see the modifier.
  state[key] = state[left] = value;
  SetKeyboardState(state);
}

// The focused window inside `window`, giving `window` the focus when nothing in it has it.
HWND FocusIn(HWND window) {
  HWND focus = GetFocus();
  if (focus != window && !IsChild(window, focus)) {
    SetFocus(window);
    focus = GetFocus();
  }
  return focus;
}

}  // namespace

void PressKey(HWND window, WORD virtual_key, bool shift, bool ctrl, bool alt) {
  const HWND target = FocusIn(window);
  if (target == nullptr) return;
  // The scan code goes in bits 16-23 of lParam; bit 0 set gives a repeat count of 1.
  const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(virtual_key, MAPVK_VK_TO_VSC)) << 16;
  if (shift) SetModifier(VK_SHIFT, VK_LSHIFT, true);
  if (ctrl) SetModifier(VK_CONTROL, VK_LCONTROL, true);
  if (alt) SetModifier(VK_MENU, VK_RMENU, true);
  PostMessageW(target, WM_KEYDOWN, virtual_key, scan | 1);
  // Bit 30 marks the key as previously down and bit 31 as being released, as a real key-up
  // carries.
  PostMessageW(target, WM_KEYUP, virtual_key, scan | 1 | (1 << 30) | (1u << 31));
  PumpMessagesFor(60);
  // Modifiers are released only after the pump, so handlers run while they read as held.
  if (shift) SetModifier(VK_SHIFT, VK_LSHIFT, false);
  if (ctrl) SetModifier(VK_CONTROL, VK_LCONTROL, false);
  if (alt) SetModifier(VK_MENU, VK_RMENU, false);
}

void TypeText(HWND window, const std::wstring& text) {
  for (const wchar_t c : text) {
    const HWND target = FocusIn(window);
    if (target == nullptr) return;
    PostMessageW(target, WM_CHAR, c, 1);
    PumpMessagesFor(5);
  }
}

}  // namespace kelvaro::test
