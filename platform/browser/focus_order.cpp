/*
 * Computes Tab order from each control's focusability and tabindex, then walks it.
 * SequentialFocusOrder builds the list of stops, as page indices in Tab order. NextFocus and
 * NextFocusFromPlace search that list and return a page index.
 */
#include "browser/focus_order.h"

#include <algorithm>
#include <climits>

namespace kelvaro::browser {

std::vector<size_t> SequentialFocusOrder(const std::vector<FocusCandidate>& controls) {
  std::vector<size_t> order;
  for (size_t i = 0; i < controls.size(); ++i) {
    // A missing tabindex counts as 0; only negative values drop a focusable control.
    if (controls[i].focusable && controls[i].tabindex.value_or(0) >= 0) order.push_back(i);
  }
  // Positive values first, ascending; 0 and none last. Stable: page order within each value.
  const auto rank = [&](size_t i) {
    const int t = controls[i].tabindex.value_or(0);
    // Mapping 0 to INT_MAX puts it after every positive value. Tabindexes 3, 0, 1 give the order:
    // the 1, then the 3, then the 0.
    return t > 0 ? t : INT_MAX;
  };
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return rank(a) < rank(b); });
  return order;
}

std::optional<size_t> NextFocus(const std::vector<size_t>& order, std::optional<size_t> from, bool backwards) {
  if (order.empty()) return std::nullopt;
  const size_t n = order.size();
  if (!from) return backwards ? order.back() : order.front();
  const auto at = std::find(order.begin(), order.end(), *from);
  if (at != order.end()) {
    const size_t position = static_cast<size_t>(at - order.begin());
    // Adding n - 1 modulo n steps back without going below zero. With n = 4 at position 0, (0 + 3)
    // % 4 = 3, the last stop.
    return order[(position + (backwards ? n - 1 : 1)) % n];
  }
  // No Tab stop itself: the nearest stop after it (before it, going back) in page order.
  return NextFocusFromPlace(order, backwards ? *from : *from + 1, backwards);
}

std::optional<size_t> NextFocusFromPlace(const std::vector<size_t>& order, size_t first_after, bool backwards) {
  if (order.empty()) return std::nullopt;
  std::optional<size_t> best;
  for (const size_t stop : order) {
    // Forward keeps the smallest stop at or after first_after, backward the largest strictly
    // before it. With stops {2, 5, 7} and first_after 6, forward gives 7 and backward 5.
    if (backwards ? stop < first_after && (!best || stop > *best) : stop >= first_after && (!best || stop < *best)) {
      best = stop;
    }
  }
  return best ? best : (backwards ? order.back() : order.front());
}

}  // namespace kelvaro::browser
