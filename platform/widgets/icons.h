#pragma once
// The kit's icons, drawn as vectors in any size and colour.

#include "widgets/canvas.h"

namespace kelvaro::widgets {

enum class IconKind {
  kPlus, kBack, kGear, kPower, kHelp, kCheck, kError, kWarning, kInfo, kPerson, kChevronRight, kChevronDown,
};

// Draws the icon filling the square box.
void DrawIcon(Canvas& canvas, IconKind kind, const Rect& box, Color color);

}  // namespace kelvaro::widgets
