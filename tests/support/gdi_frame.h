#pragma once
// Test user-interface modules draw their frames with GDI: on a bitmap of the frame's size,
// then copied into the frame as opaque pixels.

#include <windows.h>

#include <functional>

#include "engine/engine_api.h"

namespace kelvaro::test {

// `paint` draws on a device context holding a 32-bit top-down bitmap of the frame's size
// (`all` is its whole area). Nothing is drawn when no bitmap can be made.
void PaintFrameWithGdi(const KelvaroFrame& frame, const std::function<void(HDC dc, const RECT& all)>& paint);

// A bold or normal Tahoma of `size` logical pixels at the frame's scale; the caller deletes it.
HFONT FrameFont(const KelvaroFrame& frame, int size, int weight);

}  // namespace kelvaro::test
