/*
 * Keeps the scroll offset between 0 and the content height minus the view height. Measure sets
 * that range and clamps the offset into it. Every move goes through ScrollTo, which clamps the
 * target and reports whether the offset changed. Until a Measure with a positive view height,
 * moves are refused.
 */
#include "browser/page_scroller.h"

#include <algorithm>

namespace kelvaro::browser {

void PageScroller::Measure(int content_height, int view_height, int line) {
  // A view of zero or negative height changes nothing; before any such Measure, measured_ stays
  // false and ScrollTo refuses every move.
  if (view_height <= 0) return;
  measured_ = true;
  content_height_ = content_height;
  view_height_ = view_height;
  line_ = std::max(1, line);
  offset_ = std::clamp(offset_, 0, Limit());
}

int PageScroller::Limit() const { return std::max(0, content_height_ - view_height_); }

// With a line of 20 and a view of 400, a page step is 380; a view shorter than two lines still
// steps one line.
int PageScroller::PageStep() const { return std::max(line_, view_height_ - line_); }

bool PageScroller::ScrollTo(int offset) {
  if (!measured_) return false;
  offset = std::clamp(offset, 0, Limit());
  if (offset == offset_) return false;
  offset_ = offset;
  return true;
}

int PageScroller::WheelTarget(int delta, int lines, bool by_page) const {
  constexpr int kNotch = 120;
  if (by_page) return offset_ - (delta > 0 ? 1 : -1) * view_height_;
  // Rounded half away from zero, as the system rounds a wheel's share of a notch.
  const long long moved = static_cast<long long>(delta) * lines * line_;
  // With delta 120, 3 lines and a line of 20: moved is 7200 and rounded is 60, so the offset goes
  // up by 60. A positive delta scrolls toward the top. The long long keeps the product from
  // overflowing.
  const long long rounded = moved >= 0 ? (moved + kNotch / 2) / kNotch : -((-moved + kNotch / 2) / kNotch);
  return offset_ - static_cast<int>(rounded);
}

bool PageScroller::IntoView(int top, int bottom, int margin) {
  if (!measured_) return false;
  // A part above the view is aligned to the view's top edge, and one below it to the bottom edge,
  // each with the margin. A part already inside moves nothing.
  if (top - margin < offset_) return ScrollTo(top - margin);
  if (bottom + margin > offset_ + view_height_) return ScrollTo(bottom + margin - view_height_);
  return false;
}

}  // namespace kelvaro::browser
