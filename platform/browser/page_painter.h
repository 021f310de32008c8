#pragma once
// The page's own drawing: its text blocks and headings on white; the controls draw themselves.

#include <windows.h>

#include <string>
#include <vector>

#include "browser/page_fonts.h"
#include "browser/page_geometry.h"

namespace kelvaro::browser {

struct DrawnText {
  PageRect rect;  // in the page, not scrolled
  std::wstring text;
  bool heading = false;
};

// `scroll`: how far the page is scrolled down.
void PaintPage(HDC dc, const RECT& client, const std::vector<DrawnText>& texts, int scroll, const PageFonts& fonts);

}  // namespace kelvaro::browser
