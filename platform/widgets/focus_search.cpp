/*
 * Walks the widget tree depth first, a parent before its children, and drops a hidden widget
 * together with everything under it; only Tab builds the whole order, while the first-control and
 * key searches stop at their first match.
 */
#include "widgets/focus_search.h"

#include <algorithm>

namespace kelvaro::widgets {
namespace {

// Pre-order, so a focusable container comes before the focusable controls inside it.
void Collect(Widget* w, std::vector<Widget*>& out) {
  if (!w->visible()) return;
  if (w->focusable()) out.push_back(w);
  for (const auto& c : w->children()) Collect(c.get(), out);
}

// The first focusable in reading order, without building the whole order: the search that Tab from
// nothing and each opened dialog do.
Widget* FindFirst(Widget* w) {
  if (!w->visible()) return nullptr;
  if (w->focusable()) return w;
  for (const auto& c : w->children()) {
    if (Widget* found = FindFirst(c.get())) return found;
  }
  return nullptr;
}

Widget* FindKey(Widget* w, const std::string& key) {
  if (!w->visible()) return nullptr;
  if (w->focusable() && w->focus_key() == key) return w;
  for (const auto& c : w->children()) {
    if (Widget* found = FindKey(c.get(), key)) return found;
  }
  return nullptr;
}

}  // namespace

std::vector<Widget*> FocusOrder(Widget* root) {
  std::vector<Widget*> order;
  if (root) Collect(root, order);
  return order;
}

Widget* FirstFocusable(Widget* root) { return root ? FindFirst(root) : nullptr; }

Widget* NextFocusable(Widget* root, const Widget* from, bool backwards) {
  const std::vector<Widget*> order = FocusOrder(root);
  if (order.empty()) return nullptr;
  const auto it = std::find(order.begin(), order.end(), from);
  if (it == order.end()) return backwards ? order.back() : order.front();
  const std::size_t at = static_cast<std::size_t>(it - order.begin());
  // Adding size minus one before the modulo keeps the unsigned index from going below zero: with 4
  // controls, backwards from index 0 gives (0 + 3) % 4 = 3, the last.
  return order[backwards ? (at + order.size() - 1) % order.size() : (at + 1) % order.size()];
}

Widget* FocusableWithKey(Widget* root, const std::string& key) {
  // An empty key never matches, so a control without one is never taken as a successor.
  return root && !key.empty() ? FindKey(root, key) : nullptr;
}

bool IsWithin(const Widget* root, const Widget* w) {
  for (; w; w = w->parent()) {
    if (w == root) return true;
  }
  return false;
}

}  // namespace kelvaro::widgets
