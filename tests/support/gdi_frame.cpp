/*
 * Renders a test module's frame with GDI. PaintFrameWithGdi makes a memory device context holding
 * a 32-bit DIB section of the frame's size and lets the callback draw on it. It then copies each
 * row into the frame's pixels with the top byte forced to opaque. FrameFont makes Tahoma fonts
 * scaled by the frame's scale for such callbacks.
 */
#include "support/gdi_frame.h"

#include <cstddef>
#include <cstdint>

namespace kelvaro::test {

void PaintFrameWithGdi(const KelvaroFrame& frame, const std::function<void(HDC dc, const RECT& all)>& paint) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = frame.width;
  // A negative height makes the DIB top-down, so row 0 of the bits is the frame's row 0.
  info.bmiHeader.biHeight = -frame.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = dc != nullptr ? CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
  if (bitmap == nullptr) {
    if (dc != nullptr) DeleteDC(dc);
    return;
  }
  HGDIOBJ previous = SelectObject(dc, bitmap);
  const RECT all{0, 0, frame.width, frame.height};
  paint(dc, all);
  // Flushes batched GDI drawing so the bits are complete before they are read.
  GdiFlush();
  for (int y = 0; y < frame.height; ++y) {
    // Frame rows advance by frame.stride bytes, while 32-bit DIB rows are packed at width pixels
    // each.
    auto* row = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(frame.pixels) +
                                                 static_cast<std::size_t>(y) * frame.stride);
    const auto* source = static_cast<const std::uint32_t*>(bits) + static_cast<std::size_t>(y) * frame.width;
    // The top byte is forced to 0xFF, e.g. 0x00336699 becomes 0xFF336699.
    for (int x = 0; x < frame.width; ++x) row[x] = source[x] | 0xFF000000u;
  }
  SelectObject(dc, previous);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

HFONT FrameFont(const KelvaroFrame& frame, int size, int weight) {
  // A negative height selects character height; size 12 at scale 1.5 gives -18.
  return CreateFontW(-static_cast<int>(size * frame.scale), 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, 0, 0,
                     ANTIALIASED_QUALITY, 0, L"Tahoma");
}

}  // namespace kelvaro::test
