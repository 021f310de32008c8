/*
 * Paints the page's text blocks onto the client area after clearing it to white. Each block is
 * shifted up by the scroll offset, and blocks wholly outside the client rectangle are skipped.
 * ControlBackgrounds answers a control's colour request with a matching background colour and
 * brush.
 */
#include "browser/page_painter.h"

namespace kelvaro::browser {
namespace {

constexpr COLORREF kPage = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kDisabledField = RGB(0xF0, 0xF0, 0xF0);

}  // namespace

void PaintPage(HDC dc, const RECT& client, const std::vector<DrawnText>& texts, int scroll, const PageFonts& fonts) {
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetBkMode(dc, TRANSPARENT);
  for (const DrawnText& item : texts) {
    // Page coordinates become client coordinates by subtracting the scroll: a block at top 500
    // with a scroll of 300 is drawn at 200.
    RECT r{item.rect.left, item.rect.top - scroll, item.rect.right, item.rect.bottom - scroll};
    if (r.bottom < client.top || r.top > client.bottom) continue;
    // The font found in the DC is put back after each block, so the DC leaves with the font it
    // came with.
    HGDIOBJ old_font = SelectObject(dc, item.heading ? fonts.Heading() : fonts.Text());
    SetTextColor(dc, item.heading ? RGB(0x10, 0x2A, 0x4C) : RGB(0x20, 0x20, 0x20));
    DrawTextW(dc, item.text.c_str(), static_cast<int>(item.text.size()), &r,
              DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
    SelectObject(dc, old_font);
  }
}

ControlBackgrounds::ControlBackgrounds() : disabled_field_(CreateSolidBrush(kDisabledField)) {}

HBRUSH ControlBackgrounds::For(HDC dc, bool disabled_field) const {
  SetBkColor(dc, disabled_field ? kDisabledField : kPage);
  // The grey brush is returned only when it was created; otherwise a disabled field falls back to
  // the stock white brush, though its background colour is still set to grey.
  return disabled_field && disabled_field_ ? disabled_field_.get() : static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
}

}  // namespace kelvaro::browser
