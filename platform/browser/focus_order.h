#pragma once
// The order in which Tab moves through a page's controls, as the HTML standard's sequential focus
// order has it: controls that cannot be focused (disabled ones) and those with a negative
// tabindex are no Tab stops; those with a positive tabindex come first, in ascending order of it,
// then those with none or 0, each group in page order. Platform-neutral.

#include <optional>
#include <vector>

namespace kelvaro::browser {

struct FocusCandidate {
  bool focusable = true;
  std::optional<int> tabindex;
};

// The Tab stops among `controls` (given in page order), as their indices in Tab order.
std::vector<size_t> SequentialFocusOrder(const std::vector<FocusCandidate>& controls);

// Where Tab (or Shift+Tab with `backwards`) goes from control `from` (nothing: from the page
// itself): the next stop of `order`, round at either end. From a control that is no Tab stop (a
// click reached it), the next stop after it in page order, as browsers go on from where the
// focus is. Nothing when the page has no Tab stop.
std::optional<size_t> NextFocus(const std::vector<size_t>& order, std::optional<size_t> from, bool backwards);

// Where Tab goes from a place on the page between controls (the sequential focus navigation
// starting point that a click on the page sets): `first_after` is the first control after that
// place in page order (the number of controls when none is). Tab reaches the first stop after
// the place in page order, Shift+Tab the last before it; with none on that side, the order's
// first (last) stop, as Tab goes round. Nothing when the page has no Tab stop.
std::optional<size_t> NextFocusFromPlace(const std::vector<size_t>& order, size_t first_after, bool backwards);

}  // namespace kelvaro::browser
