#include "support/screenshot.h"

#include <gtest/gtest.h>

#include <objidl.h>
#include <gdiplus.h>

#include <vector>

namespace kelvaro::test {
namespace {

bool PngEncoder(CLSID* clsid) {
  UINT count = 0, size = 0;
  Gdiplus::GetImageEncodersSize(&count, &size);
  if (size == 0) return false;
  std::vector<BYTE> buffer(size);
  auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  Gdiplus::GetImageEncoders(count, size, encoders);
  for (UINT i = 0; i < count; ++i) {
    if (wcscmp(encoders[i].MimeType, L"image/png") == 0) {
      *clsid = encoders[i].Clsid;
      return true;
    }
  }
  return false;
}

// The window's screen area copied into a bitmap of the screen's kind; null on failure.
HBITMAP CopyOfWindow(HWND window, int& width, int& height) {
  RECT rect{};
  if (!GetWindowRect(window, &rect)) return nullptr;
  width = rect.right - rect.left;
  height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return nullptr;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
  SelectObject(memory, old);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return bitmap;
}

// A 32-bit top-down DIB section; null on failure.
HBITMAP NewBitmap(int width, int height, void** bits) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

// Sends `message` to `window` with a DC on a bitmap of `width` by `height` of its own (controls
// clip to their rectangles in device units, so each must start at the device origin) and copies
// what it drew into `dc` at (x, y).
// False when the bitmap could not be made.
bool PrintPart(HWND window, UINT message, LPARAM flags, int width, int height, HDC dc, int x, int y) {
  void* bits = nullptr;
  if (width <= 0 || height <= 0) return true;  // nothing of it can show
  HBITMAP own = NewBitmap(width, height, &bits);
  if (own == nullptr) return false;
  HDC memory = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(memory, own);
  BitBlt(memory, 0, 0, width, height, dc, x, y, SRCCOPY);  // what lies below shows where it draws nothing
  SendMessageW(window, message, reinterpret_cast<WPARAM>(memory), flags);
  GdiFlush();
  BitBlt(dc, x, y, width, height, memory, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(own);
  return true;
}

// Prints `window` into `dc`, where (x, y) is its client origin: a field's frame when asked, its
// client area, then its visible children, bottom first. False when a part could not be printed.
bool PrintInto(HWND window, HDC dc, int x, int y, bool with_frame) {
  RECT frame{}, client{};
  GetWindowRect(window, &frame);
  GetClientRect(window, &client);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  if (with_frame && (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) != 0) {
    // Wine prints no frame (WM_PRINT with PRF_NONCLIENT draws nothing): a field's sunken edge is
    // drawn here as the system draws it.
    RECT edge{x - (origin.x - frame.left), y - (origin.y - frame.top), 0, 0};
    edge.right = edge.left + (frame.right - frame.left);
    edge.bottom = edge.top + (frame.bottom - frame.top);
    DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
  }
  bool printed = PrintPart(window, WM_PRINTCLIENT, PRF_CLIENT | PRF_ERASEBKGND, client.right, client.bottom, dc, x, y);
  HWND child = GetWindow(window, GW_CHILD);
  if (child == nullptr) return printed;
  for (HWND last = GetWindow(child, GW_HWNDLAST); last != nullptr; last = GetWindow(last, GW_HWNDPREV)) {
    if (!IsWindowVisible(last)) continue;
    POINT child_origin{0, 0};
    ClientToScreen(last, &child_origin);
    printed &= PrintInto(last, dc, x + child_origin.x - origin.x, y + child_origin.y - origin.y, true);
  }
  return printed;
}

// A 32-bit top-down bitmap of the window's client area as it draws it; null (with a test
// failure that says why) when the window has no area or a part of it could not be printed: a
// drawing that is not all there must never pass for a window that draws nothing.
HBITMAP DrawingOfWindow(HWND window, int& width, int& height, std::uint32_t** bits) {
  RECT client{};
  if (!GetClientRect(window, &client)) {
    ADD_FAILURE() << "The window's drawing could not be read: no client area (error " << GetLastError() << ")";
    return nullptr;
  }
  width = client.right;
  height = client.bottom;
  if (width <= 0 || height <= 0) {
    ADD_FAILURE() << "The window's drawing could not be read: its client area is " << width << " by " << height;
    return nullptr;
  }
  void* pixels = nullptr;
  HBITMAP bitmap = NewBitmap(width, height, &pixels);
  if (bitmap == nullptr) {
    ADD_FAILURE() << "The window's drawing could not be read: no bitmap of " << width << " by " << height;
    return nullptr;
  }
  HDC memory = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(memory, bitmap);
  const bool printed = PrintInto(window, memory, 0, 0, false);
  GdiFlush();
  SelectObject(memory, old);
  DeleteDC(memory);
  if (!printed) {
    DeleteObject(bitmap);
    ADD_FAILURE() << "The window's drawing could not be read: a part of it could not be printed";
    return nullptr;
  }
  *bits = static_cast<std::uint32_t*>(pixels);
  return bitmap;
}

}  // namespace

std::vector<std::uint32_t> DrawnPixels(HWND window, int* width_out, int* height_out) {
  int width = 0, height = 0;
  std::uint32_t* bits = nullptr;
  HBITMAP bitmap = DrawingOfWindow(window, width, height, &bits);
  if (bitmap == nullptr) return {};
  std::vector<std::uint32_t> pixels(bits, bits + static_cast<std::size_t>(width) * height);
  DeleteObject(bitmap);
  for (std::uint32_t& p : pixels) p &= 0x00FFFFFF;
  if (width_out != nullptr) *width_out = width;
  if (height_out != nullptr) *height_out = height;
  return pixels;
}

std::vector<std::uint32_t> ScreenPixels(HWND window, int* width_out, int* height_out) {
  RECT client{};
  POINT origin{0, 0};
  if (!GetClientRect(window, &client) || client.right <= 0 || client.bottom <= 0 || !ClientToScreen(window, &origin)) {
    return {};
  }
  const int width = client.right, height = client.bottom;
  void* bits = nullptr;
  HBITMAP bitmap = NewBitmap(width, height, &bits);
  if (bitmap == nullptr) return {};
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY);
  GdiFlush();
  SelectObject(memory, old);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  const auto* first = static_cast<const std::uint32_t*>(bits);
  std::vector<std::uint32_t> pixels(first, first + static_cast<std::size_t>(width) * height);
  DeleteObject(bitmap);
  for (std::uint32_t& p : pixels) p &= 0x00FFFFFF;
  if (width_out != nullptr) *width_out = width;
  if (height_out != nullptr) *height_out = height;
  return pixels;
}

bool SaveDrawnPng(HWND window, const std::wstring& path) {
  int width = 0, height = 0;
  std::uint32_t* bits = nullptr;
  HBITMAP bitmap = DrawingOfWindow(window, width, height, &bits);
  if (bitmap == nullptr) return false;
  for (std::uint32_t* p = bits; p != bits + static_cast<std::size_t>(width) * height; ++p) *p |= 0xFF000000u;
  const bool saved = SavePixelsPng(bits, width, height, width * 4, path);
  DeleteObject(bitmap);
  return saved;
}

bool SaveWindowPng(HWND window, const std::wstring& path) {
  int width = 0, height = 0;
  HBITMAP bitmap = CopyOfWindow(window, width, height);
  if (bitmap == nullptr) return false;

  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  bool saved = false;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok) {
    {
      Gdiplus::Bitmap image(bitmap, nullptr);
      CLSID png{};
      saved = PngEncoder(&png) && image.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
    }
    Gdiplus::GdiplusShutdown(token);
  }
  DeleteObject(bitmap);
  return saved;
}

bool SavePixelsPng(const void* pixels, int width, int height, int stride, const std::wstring& path) {
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return false;
  bool saved = false;
  {
    Gdiplus::Bitmap image(width, height, stride, PixelFormat32bppPARGB,
                          static_cast<BYTE*>(const_cast<void*>(pixels)));
    CLSID png{};
    saved = PngEncoder(&png) && image.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
  }
  Gdiplus::GdiplusShutdown(token);
  return saved;
}

}  // namespace kelvaro::test
