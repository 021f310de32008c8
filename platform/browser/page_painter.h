#pragma once
// The page's own drawing: its text blocks and headings on white; the controls draw themselves,
// on the page's white, a disabled field on grey.

#include <windows.h>

#include <string>
#include <vector>

#include "browser/page_fonts.h"
#include "browser/page_geometry.h"
#include "core/unique_handle.h"

namespace kelvaro::browser {

struct DrawnText {
  PageRect rect;  // in the page, not scrolled
  std::wstring text;
  bool heading = false;
};

// `scroll`: how far the page is scrolled down.
void PaintPage(HDC dc, const RECT& client, const std::vector<DrawnText>& texts, int scroll, const PageFonts& fonts);

// The background of a control that asks the page for it (WM_CTLCOLORSTATIC).
class ControlBackgrounds {
 public:
  ControlBackgrounds();
  // Sets `dc`'s background colour and gives the brush: grey for a disabled field, else white.
  HBRUSH For(HDC dc, bool disabled_field) const;

 private:
  UniqueHandle<GdiObjectTraits<HBRUSH>> disabled_field_;
};

}  // namespace kelvaro::browser
