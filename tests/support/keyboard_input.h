#pragma once
// A person's keys on a window of the test's thread, delivered to the window in it that has the
// keyboard focus as the system delivers a key press: key down and key up with the key's scan
// code, the character made from them by the message loop's TranslateMessage, and Shift or Ctrl
// held in the thread's keyboard state while it is down. Messages are pumped until the key has been
// handled. When another program's window took the activation meanwhile (tests share the
// display), `window` is made active again first, as a person clicking back into it would.

#include <windows.h>

#include <string>

namespace kelvaro::test {

// With `alt` and `ctrl` both: AltGr, as Windows has it (Ctrl+Alt).
void PressKey(HWND window, WORD virtual_key, bool shift = false, bool ctrl = false, bool alt = false);
// Types text into the focused window, a character at a time.
void TypeText(HWND window, const std::wstring& text);

}  // namespace kelvaro::test
