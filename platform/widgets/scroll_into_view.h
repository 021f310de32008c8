#pragma once
// The one walk over the scroll views around a widget, innermost first: the focus brings the
// focused control into view along it, and the page keys scroll the first view along it that moves.

#include <cstdint>
#include <vector>

#include "widgets/widget.h"

namespace kelvaro::widgets {

class ScrollView;

// The scroll views that hold widget, innermost first.
std::vector<ScrollView*> ScrollViewsAround(const Widget& widget);

// Each view around widget, from the innermost out, brings the widget (with its ring) into its
// room, and the next one the place where the inner one now shows it.
void ScrollIntoView(const Widget& widget);

// Page Up, Page Down, Home, End, Up and Down: scrolls the innermost view around from that can
// move; with nothing focused (from null), the first view under root in tree order that can (the
// page's own view first, when it scrolls at all). False when the key is none of these or nothing
// moved.
bool ScrollByKey(std::uint32_t virtual_key, const Widget* from, Widget* root);

}  // namespace kelvaro::widgets
