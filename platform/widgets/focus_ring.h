#pragma once
// The ring round the focused control while the focus came from the keyboard. The kit draws it,
// right after the control, in the control's own clip: around its bounds, or the shape the control
// gives (Widget::focus_ring).

#include "widgets/geometry.h"
#include "widgets/theme.h"

namespace kelvaro::widgets {

class Canvas;

struct FocusRingShape {
  Rect box;          // the ring lies just outside it
  float radius = 0;  // of the box's corners
  Color color = colors::kFocusRing;
};

void PaintFocusRing(Canvas& canvas, const FocusRingShape& shape);

}  // namespace kelvaro::widgets
