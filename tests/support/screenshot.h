#pragma once
// Saves what a window shows on the screen as a PNG file (for a person to look at), or reads
// those pixels; and reads what a window draws itself, which is what a test's check compares.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kelvaro::test {

// Copies the window's screen area (it must be visible) into a PNG at `path`; false on failure.
bool SaveWindowPng(HWND window, const std::wstring& path);
// The window's screen area (it must be visible) as 0x00RRGGBB pixels, top-down, row by row; empty
// on failure.
std::vector<std::uint32_t> WindowPixels(HWND window, int* width = nullptr);
// What the window draws of its client area when asked to print it into a memory DC
// (WM_PRINTCLIENT), as 0x00RRGGBB pixels, top-down, row by row: its own drawing, whatever other
// windows lie over it on the display. Black where it drew nothing; empty on failure.
std::vector<std::uint32_t> PrintedClientPixels(HWND window, int* width = nullptr);
// Saves 32-bit premultiplied BGRA pixels (top-down, stride in bytes) as a PNG; false on failure.
bool SavePixelsPng(const void* pixels, int width, int height, int stride, const std::wstring& path);

}  // namespace kelvaro::test
