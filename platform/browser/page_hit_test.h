#pragma once
// What a point on the page itself is (outside its controls' windows): the text of a control's
// label, which acts on that control, and in any case a place in the page's order, between the
// controls before it and those after it, which Tab goes on from. A control stands before the
// point when it ends above it; a point beside a control is before it, unless the control is a
// check box with text beside it, which the point is on or after. Platform-neutral.

#include <cstddef>
#include <optional>
#include <vector>

#include "browser/page_geometry.h"

namespace kelvaro::browser {

// The text of a label that takes clicks, and its control.
struct LabelText {
  PageRect rect;  // in the page, not scrolled
  size_t control = 0;
};

struct HitControl {
  PageRect rect;  // in the page, not scrolled
  bool text_beside = false;
};

struct PageHit {
  std::optional<size_t> label_of;  // the control whose label's text is at the point
  size_t place = 0;                // the number of controls before the point in page order
};

// `controls` in page order; `x` and `y` in the page, not scrolled.
PageHit HitTest(const std::vector<HitControl>& controls, const std::vector<LabelText>& labels, int x, int y);

}  // namespace kelvaro::browser
