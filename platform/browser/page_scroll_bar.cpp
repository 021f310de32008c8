/*
 * Mirrors a PageScroller onto the window's vertical scroll bar and turns the bar's WM_VSCROLL
 * codes into target offsets. The bar is only shown while the scroller scrolls. Targets are not
 * clamped here and may lie outside the scroller's range, which ScrollTo clamps.
 */
#include "browser/page_scroll_bar.h"

namespace kelvaro::browser {

void ShowScrollBarOf(HWND view, const PageScroller& scroller) {
  const bool scrolls = scroller.Scrolls();
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  info.nMin = 0;
  // The range runs from 0 to the height minus 1 and the page equals the view, so the thumb's
  // highest position matches the scroller's limit. For example, content 1000 and view 400 give
  // positions 0 to 600.
  info.nMax = scrolls ? scroller.ContentHeight() - 1 : 0;
  info.nPage = scrolls ? static_cast<UINT>(scroller.ViewHeight()) : 0;
  info.nPos = scroller.Offset();
  SetScrollInfo(view, SB_VERT, &info, TRUE);
  ShowScrollBar(view, SB_VERT, scrolls);
}

void MoveScrollThumb(HWND view, const PageScroller& scroller) { SetScrollPos(view, SB_VERT, scroller.Offset(), TRUE); }

int ScrollThumbTrack(HWND view) {
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_TRACKPOS;
  GetScrollInfo(view, SB_VERT, &info);
  return info.nTrackPos;
}

std::optional<int> ScrollBarTarget(HWND view, const PageScroller& scroller, WORD request) {
  const int offset = scroller.Offset();
  switch (request) {
    case SB_LINEUP: return offset - scroller.Line();
    case SB_LINEDOWN: return offset + scroller.Line();
    case SB_PAGEUP: return offset - scroller.PageStep();
    case SB_PAGEDOWN: return offset + scroller.PageStep();
    case SB_THUMBTRACK:
    // Both thumb codes read the live track position, so the page follows the thumb while it is
    // dragged.
    case SB_THUMBPOSITION: return ScrollThumbTrack(view);
    case SB_TOP: return 0;
    // The content height lies past the limit; ScrollTo clamps it to the content height minus the
    // view height.
    case SB_BOTTOM: return scroller.ContentHeight();
    default: return std::nullopt;
  }
}

}  // namespace kelvaro::browser
