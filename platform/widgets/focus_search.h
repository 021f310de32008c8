#pragma once
// Where Tab and Shift+Tab go: the controls of a root (the top page, dialog or open list) that can
// take the focus now, in reading order (the tree's order: rows left to right, columns top to
// bottom), hidden ones and those inside hidden ones, disabled and busy ones skipped. The search
// never leaves its root, so a dialog or an open list keeps Tab inside, and it wraps at both ends.
// Nothing here draws or touches a window.

#include <string>
#include <vector>

#include "widgets/widget.h"

namespace kelvaro::widgets {

// Every control under root (root itself among them) that takes the focus now, in reading order.
std::vector<Widget*> FocusOrder(Widget* root);
// The first of them, or null.
Widget* FirstFocusable(Widget* root);
// The next (or, backwards, the previous) after from, wrapping; from a widget outside the order
// (nothing focused, or the focus elsewhere) the first (backwards: the last). Null when root has
// none.
Widget* NextFocusable(Widget* root, const Widget* from, bool backwards);

// The control under root that takes the focus now and carries this focus key (not empty), or null.
Widget* FocusableWithKey(Widget* root, const std::string& key);

// Whether widget is root or lies under it.
bool IsWithin(const Widget* root, const Widget* widget);

}  // namespace kelvaro::widgets
