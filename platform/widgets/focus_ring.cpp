/*
 * Strokes a two-pixel ring two pixels outside the control's box, its corners rounded two more.
 */
#include "widgets/focus_ring.h"

#include "widgets/canvas.h"

namespace kelvaro::widgets {

void PaintFocusRing(Canvas& canvas, const FocusRingShape& s) {
  canvas.StrokeRoundRect({s.box.x - 2, s.box.y - 2, s.box.width + 4, s.box.height + 4}, s.radius + 2, s.color, 2);
}

}  // namespace kelvaro::widgets
