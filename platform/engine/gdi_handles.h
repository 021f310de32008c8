#pragma once
// Owners of the GDI objects behind the view's frame buffer.

#include <windows.h>

#include "core/unique_handle.h"

namespace kelvaro::engine {

struct MemoryDcTraits {
  using Type = HDC;
  static Type Invalid() noexcept { return nullptr; }
  static void Close(Type h) noexcept { DeleteDC(h); }
};

using UniqueBitmap = UniqueHandle<GdiObjectTraits<HBITMAP>>;
using UniqueMemoryDc = UniqueHandle<MemoryDcTraits>;

}  // namespace kelvaro::engine
