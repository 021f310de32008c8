/*
 * Paints the switch and makes Space the key that presses it.
 */
#include "widgets/switch.h"

#include <windows.h>

namespace kelvaro::widgets {

bool Switch::IsOwnKey(std::uint32_t key) const { return key == VK_SPACE; }

void Switch::Paint(Canvas& canvas) {
  const Rect track{bounds_.x, bounds_.y + 2, 40, 20};
  Color on = enabled_ ? colors::kAccent : colors::kDisabled;
  if (hovered_ && enabled_) on = Shade(on, -0.12f);
  canvas.FillRoundRect(track, 10, value_ ? on : colors::kInactive);
  // The knob's centre sits 10 in from the track's right end when on and its left end when off,
  // centred in the 20-high rounded end.
  const float cx = value_ ? track.right() - 10 : track.x + 10;
  canvas.FillCircle({cx, track.y + 10}, 8, colors::kWhite);
}

}  // namespace kelvaro::widgets
