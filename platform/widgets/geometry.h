#pragma once
// Logical-pixel geometry: what the kit lays out in. A frame's physical pixels are these times
// the frame's scale.

#include <algorithm>
#include <limits>

namespace kelvaro::widgets {

constexpr float kUnbounded = std::numeric_limits<float>::infinity();

struct Point {
  float x = 0, y = 0;
};

struct Size {
  float width = 0, height = 0;
};

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  float right() const { return x + width; }
  float bottom() const { return y + height; }
  bool Contains(Point p) const { return p.x >= x && p.y >= y && p.x < right() && p.y < bottom(); }
};

struct Insets {
  float left = 0, top = 0, right = 0, bottom = 0;
  static Insets All(float v) { return {v, v, v, v}; }
  static Insets Symmetric(float horizontal, float vertical) { return {horizontal, vertical, horizontal, vertical}; }
  float horizontal() const { return left + right; }
  float vertical() const { return top + bottom; }
};

// The room a parent offers a child: at most this wide and high (kUnbounded: no limit).
struct Constraints {
  float max_width = kUnbounded;
  float max_height = kUnbounded;
  Constraints Deflate(const Insets& in) const {
    return {std::max(0.0f, max_width - in.horizontal()), std::max(0.0f, max_height - in.vertical())};
  }
};

}  // namespace kelvaro::widgets
