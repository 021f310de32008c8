#include "browser/page_scroll_bar.h"

namespace kelvaro::browser {

void ShowScrollBarOf(HWND view, const PageScroller& scroller) {
  const bool scrolls = scroller.Scrolls();
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  info.nMin = 0;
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

}  // namespace kelvaro::browser
