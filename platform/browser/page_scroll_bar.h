#pragma once
// The view's vertical scroll bar as its scroller has it: shown only when the page is taller than
// the view, its thumb at the scroller's offset.

#include <windows.h>

#include <optional>

#include "browser/page_scroller.h"

namespace kelvaro::browser {

// The bar's range, page and thumb, and whether it shows.
void ShowScrollBarOf(HWND view, const PageScroller& scroller);
// Only the thumb, after a scroll.
void MoveScrollThumb(HWND view, const PageScroller& scroller);
// Where the person drags the thumb to (WM_VSCROLL's SB_THUMBTRACK).
int ScrollThumbTrack(HWND view);
// Where the bar's request (WM_VSCROLL's code) takes the page; nothing for a request that moves
// nothing.
std::optional<int> ScrollBarTarget(HWND view, const PageScroller& scroller, WORD request);

}  // namespace kelvaro::browser
