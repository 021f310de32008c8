#pragma once
// Saves what a window shows on the screen as a PNG file (for a person to look at).

#include <windows.h>

#include <string>

namespace kelvaro::test {

// Copies the window's screen area (it must be visible) into a PNG at `path`; false on failure.
bool SaveWindowPng(HWND window, const std::wstring& path);
// Saves 32-bit premultiplied BGRA pixels (top-down, stride in bytes) as a PNG; false on failure.
bool SavePixelsPng(const void* pixels, int width, int height, int stride, const std::wstring& path);

}  // namespace kelvaro::test
