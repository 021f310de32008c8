#include "browser/page_hit_test.h"

namespace kelvaro::browser {
namespace {

bool Inside(const PageRect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

bool Before(const HitControl& control, int x, int y) {
  return control.rect.bottom <= y || (control.text_beside && control.rect.top <= y && control.rect.right <= x);
}

}  // namespace

PageHit HitTest(const std::vector<HitControl>& controls, const std::vector<LabelText>& labels, int x, int y) {
  PageHit hit;
  for (const LabelText& label : labels) {
    if (Inside(label.rect, x, y)) {
      hit.label_of = label.control;
      break;
    }
  }
  // The controls stand in page order, one line after the other: those before the point come
  // first.
  while (hit.place < controls.size() && Before(controls[hit.place], x, y)) ++hit.place;
  return hit;
}

}  // namespace kelvaro::browser
