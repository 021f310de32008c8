#pragma once
// Saves what a window shows on the screen as a PNG file (for a person to look at), or what the
// window itself draws, whatever lies over it on the shared display (for a test to compare).

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kelvaro::test {

// Copies the window's screen area (it must be visible) into a PNG at `path`; false on failure.
bool SaveWindowPng(HWND window, const std::wstring& path);
// What the window and its child windows draw of their client areas when asked to print
// themselves into a bitmap of the window's client size, as 0x00RRGGBB pixels, top-down. Other
// windows on the display, above it or not, never show in it, so a test that compares these pixels
// sees only what it tests. A drawing that cannot be read whole fails the calling test with a
// message of its own and gives empty pixels.
std::vector<std::uint32_t> DrawnPixels(HWND window, int* width = nullptr, int* height = nullptr);
// What the screen shows of the window's client area, as 0x00RRGGBB pixels, top-down: what a person
// sees of it, with whatever lies over it. Tests of a program in another process read these, since
// they cannot ask its windows for their drawing. Empty when the window has no client area.
std::vector<std::uint32_t> ScreenPixels(HWND window, int* width = nullptr, int* height = nullptr);
// The same drawing as a PNG at `path`.
bool SaveDrawnPng(HWND window, const std::wstring& path);
// Saves 32-bit premultiplied BGRA pixels (top-down, stride in bytes) as a PNG; false on failure.
bool SavePixelsPng(const void* pixels, int width, int height, int stride, const std::wstring& path);

}  // namespace kelvaro::test
