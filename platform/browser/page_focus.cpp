#include "browser/page_focus.h"

namespace kelvaro::browser {

void PageFocus::Reset(const std::vector<FocusCandidate>& controls, std::optional<size_t> autofocus) {
  order_ = SequentialFocusOrder(controls);
  focused_ = autofocus && *autofocus < controls.size() && controls[*autofocus].focusable ? autofocus : std::nullopt;
  pressed_place_.reset();
}

void PageFocus::ControlFocused(size_t control) {
  focused_ = control;
  pressed_place_.reset();
}

void PageFocus::PagePressed(size_t place) {
  // As in a browser, a press on the page takes the focus from the control that had it.
  focused_.reset();
  pressed_place_ = place;
}

std::optional<size_t> PageFocus::Tab(std::optional<size_t> from, bool backwards) const {
  if (!from && pressed_place_) return NextFocusFromPlace(order_, *pressed_place_, backwards);
  return NextFocus(order_, from, backwards);
}

}  // namespace kelvaro::browser
