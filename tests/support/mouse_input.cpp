/*
 * Simulates mouse clicks, either by posting button messages to the window under a point or, in
 * SystemClickAt, through real system input. ClickAt finds the deepest visible, enabled child under
 * the point and posts the button-down there. It sends the button-up to the window holding capture,
 * or else to the one under the point.
 */
#include "support/mouse_input.h"

#include "support/message_pump.h"

namespace kelvaro::test {
namespace {

void Post(HWND target, UINT message, WPARAM keys, POINT screen) {
  POINT p = screen;
  // lParam carries the target's client coordinates, as real button messages do.
  ScreenToClient(target, &p);
  PostMessageW(target, message, keys, MAKELPARAM(p.x, p.y));
  PumpMessagesFor(80);
}

}  // namespace

HWND WindowAtPoint(HWND root, POINT screen) {
  HWND window = root;
  for (;;) {
    POINT p = screen;
    ScreenToClient(window, &p);
    HWND child = ChildWindowFromPointEx(window, p, CWP_SKIPINVISIBLE | CWP_SKIPDISABLED);
    // ChildWindowFromPointEx gives the window itself, or null, when no child is at the point; that
    // is the deepest window.
    if (child == nullptr || child == window) return window;
    const LRESULT hit = SendMessageW(child, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
    // A child answering HTTRANSPARENT leaves the click to its parent.
    if (hit == HTTRANSPARENT) return window;
    window = child;
  }
}

void ClickAt(HWND window, POINT point, bool right) {
  POINT screen = point;
  ClientToScreen(window, &screen);
  const HWND pressed = WindowAtPoint(GetAncestor(window, GA_ROOT), screen);
  Post(pressed, right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, right ? MK_RBUTTON : MK_LBUTTON, screen);
  const HWND capture = GetCapture();
  // A window that captured the mouse on button-down gets the button-up, as with real input.
  const HWND released = capture != nullptr ? capture : WindowAtPoint(GetAncestor(window, GA_ROOT), screen);
  Post(released, right ? WM_RBUTTONUP : WM_LBUTTONUP, 0, screen);
}

void SystemClickAt(POINT screen, bool right) {
  // The cursor is moved first because these inputs carry no position and act where the cursor is.
  SetCursorPos(screen.x, screen.y);
  INPUT inputs[2] = {};
  for (INPUT& input : inputs) input.type = INPUT_MOUSE;
  inputs[0].mi.dwFlags = right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN;
  inputs[1].mi.dwFlags = right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP;
  SendInput(2, inputs, sizeof(INPUT));
}

}  // namespace kelvaro::test
