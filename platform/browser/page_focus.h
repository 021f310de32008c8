#pragma once
// Where the keyboard focus is on a page and where it goes, as a browser keeps it: the page's
// focused control, which the page gives the keyboard back to whenever its window gets it again
// (autofocus makes a control that when the page is shown, never later); the place where the
// person last pressed the page itself, which Tab and Shift+Tab go on from, kept as a place in the
// page's order (between two controls), so that a new size or scale keeps it; and the sequential
// focus order. Platform-neutral.

#include <cstddef>
#include <optional>
#include <vector>

#include "browser/focus_order.h"

namespace kelvaro::browser {

class PageFocus {
 public:
  // A new page: its controls in page order, and the one autofocus focuses, if any.
  void Reset(const std::vector<FocusCandidate>& controls, std::optional<size_t> autofocus);

  // The control the page gives the keyboard to when its window gets it; nothing: the page itself.
  std::optional<size_t> Focused() const { return focused_; }

  // A control got the keyboard focus (by the keyboard, the mouse or the window's activation).
  void ControlFocused(size_t control);
  // The person pressed the page itself, outside its controls; `place` is the number of controls
  // that stand before the point pressed in page order. The page has the focus now.
  void PagePressed(size_t place);

  // Where Tab (Shift+Tab with `backwards`) goes: from control `from`, or, with nothing, from the
  // page itself (from the place pressed, else from the page's start). Nothing when the page has
  // no Tab stop.
  std::optional<size_t> Tab(std::optional<size_t> from, bool backwards) const;

 private:
  std::vector<size_t> order_;
  std::optional<size_t> focused_;
  std::optional<size_t> pressed_place_;
};

}  // namespace kelvaro::browser
