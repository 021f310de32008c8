#pragma once
// The page's two fonts, its text's and its headings', in the system's message face at the page's
// own sizes for one DPI, made again when the DPI changes; and the measuring of text in them.

#include <windows.h>

#include <functional>

#include "browser/page_arrangement.h"
#include "core/unique_handle.h"

namespace kelvaro::browser {

using UniqueFont = UniqueHandle<GdiObjectTraits<HFONT>>;

class PageFonts {
 public:
  // Makes the fonts for `dpi` (0: 96) and hands the new text font to `take` before the old fonts
  // go, so that no control is left with a font that is gone. True when they changed.
  bool Update(UINT dpi, const std::function<void(HFONT)>& take);

  HFONT Text() const { return text_.get(); }
  HFONT Heading() const { return heading_.get(); }
  UINT Dpi() const { return dpi_; }
  double Scale() const { return (dpi_ == 0 ? 96 : dpi_) / 96.0; }
  // A length in 96-DPI pixels at the fonts' DPI.
  int Px(double logical) const;

 private:
  UINT dpi_ = 0;
  UniqueFont text_;
  UniqueFont heading_;
};

// Measures the page's texts in `fonts` on `dc`, as page_arrangement asks; a word wider than the
// page (an address on the error page) is broken, not cut off.
MeasureText MeasureOn(HDC dc, const PageFonts& fonts);

}  // namespace kelvaro::browser
