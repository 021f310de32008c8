#pragma once
// A person's keyboard on the real program under Xvfb, as the tests that use it from the keyboard
// alone drive it: real key events (xdotool) into the window that has the keyboard, each press
// waited for; what a window shows on the screen, read as pixels; and where the drawing changed
// between two looks, which is where a focus ring went.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvaro::test {

// Presses `keys` (xdotool key names, "Tab", "shift+Tab", "Return", "space", "alt+Down"...) one
// after the other, as a person does, into `window`, and returns once they are all pressed. Tests
// share the display: when another program's window has taken the activation, `window` is made
// the foreground window again first, as a person clicking back into it would. False when it
// could not be, or the keys were not pressed in time.
bool PressKeys(HWND window, const std::wstring& keys);
// Types ASCII `text` (no quotes) into `window`, as PressKeys does.
bool TypeKeys(HWND window, const std::wstring& text);

// What the window's client area shows on the screen, 0x00RRGGBB top-down.
struct Shot {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  bool empty() const { return pixels.empty(); }
};
Shot ShotOfClient(HWND window);
// Waits (at most `timeout_ms`) until the window shows something else than `before` and then
// holds still (two looks a quarter of a second apart the same); that drawing, or nothing.
std::optional<Shot> ChangedAndSettled(HWND window, const Shot& before, unsigned timeout_ms = 10000);
// Waits until two looks a quarter of a second apart are the same; that drawing.
Shot Settled(HWND window, unsigned timeout_ms = 10000);

// The smallest rectangle (client pixels) holding every pixel that differs between `a` and `b`,
// which must be of one size; an empty rectangle when none does.
RECT ChangedArea(const Shot& a, const Shot& b);
bool IsEmptyArea(const RECT& r);
std::string Describe(const RECT& r);

// Saves `shot` as a PNG under the test data's screenshots folder.
bool SaveShot(const Shot& shot, const wchar_t* name);

// The first visible top-level window whose title begins with `prefix`, or null.
HWND WindowTitled(const std::wstring& prefix);
std::wstring TitleOf(HWND window);

}  // namespace kelvaro::test
