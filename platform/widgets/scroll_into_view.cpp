/*
 * Finds the scroll views around a widget by walking up its parents, innermost first. That walk is
 * used both to bring a focused widget into view and to scroll by key. With nothing focused, a key
 * goes instead to the visible scroll views under a root, gathered in tree order.
 */
#include "widgets/scroll_into_view.h"

#include <windows.h>

#include <algorithm>

#include "widgets/scroll_view.h"

namespace kelvaro::widgets {
namespace {

// How far a page key moves a view of this height: a page keeps one line of what was shown.
float KeyScrollDelta(std::uint32_t key, float view_height) {
  constexpr float kLine = 40;
  // A page keeps one line of what was shown: a 300-high view moves 260. A view 80 or less high
  // still moves one full line of 40.
  const float page = std::max(kLine, view_height - kLine);
  switch (key) {
    case VK_NEXT: return page;
    case VK_PRIOR: return -page;
    case VK_DOWN: return kLine;
    case VK_UP: return -kLine;
    // ScrollTo clamps these to the last or the first offset.
    case VK_END: return kUnbounded;
    case VK_HOME: return -kUnbounded;
    default: return 0;
  }
}

void CollectScrollViews(Widget* w, std::vector<ScrollView*>& out) {
  if (!w->visible()) return;
  if (auto* view = dynamic_cast<ScrollView*>(w)) out.push_back(view);
  for (auto& c : w->children()) CollectScrollViews(c.get(), out);
}

}  // namespace

std::vector<ScrollView*> ScrollViewsAround(const Widget& widget) {
  std::vector<ScrollView*> views;
  for (Widget* a = widget.parent(); a; a = a->parent()) {
    if (auto* view = dynamic_cast<ScrollView*>(a)) views.push_back(view);
  }
  return views;
}

void ScrollIntoView(const Widget& widget) {
  constexpr float kRingRoom = 4;
  for (ScrollView* view : ScrollViewsAround(widget)) {
    const Rect& b = widget.bounds();
    // The bounds are read anew for each view, because each outer view must see where the inner
    // view's ScrollTo has just arranged the widget. The box is widened by kRingRoom on every side.
    view->Reveal({b.x - kRingRoom, b.y - kRingRoom, b.width + 2 * kRingRoom, b.height + 2 * kRingRoom});
  }
}

bool ScrollByKey(std::uint32_t key, const Widget* from, Widget* root) {
  // The height does not matter for this check: every handled key gives a nonzero delta even for a
  // zero-high view.
  if (KeyScrollDelta(key, 0) == 0) return false;
  std::vector<ScrollView*> views;
  if (from) {
    views = ScrollViewsAround(*from);
  } else if (root) {
    CollectScrollViews(root, views);
  }
  for (ScrollView* view : views) {
    if (!view->scrolls()) continue;
    const float before = view->offset();
    view->ScrollTo(before + KeyScrollDelta(key, view->bounds().height));
    // A view already at its end leaves the key to the next view out.
    if (view->offset() != before) return true;
  }
  return false;
}

}  // namespace kelvaro::widgets
