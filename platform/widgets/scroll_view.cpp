#include "widgets/scroll_view.h"

#include <algorithm>
#include <cmath>

namespace kelvaro::widgets {

ScrollView::ScrollView(WidgetPtr child, Fit fit) : fit_(fit) { AddChild(std::move(child)); }

Size ScrollView::Measure(const Constraints& c, Resources& resources) {
  Widget* w = child();
  if (fit_ == Fit::kRoom) {
    Size s = w ? w->Layout(c, resources) : Size{};
    if (w && s.height > c.max_height + 0.5f) {
      // Too tall for the room: laid out to its own height, what would share the room (free space,
      // a list of its own) at its own size, all of it reachable by scrolling.
      s = w->Layout({c.max_width, kUnbounded}, resources);
    } else {
      s.height = std::min(s.height, c.max_height);
    }
    content_height_ = s.height;
    return {s.width, std::min(s.height, c.max_height)};
  }
  const Size s = w ? w->Layout({std::max(0.0f, c.max_width - kBarRoom), kUnbounded}, resources) : Size{};
  content_height_ = s.height;
  return {std::isfinite(c.max_width) ? c.max_width : s.width + kBarRoom, std::min(s.height, c.max_height)};
}

void ScrollView::Arrange(const Rect& bounds) {
  Widget::Arrange(bounds);
  offset_ = std::clamp(offset_, 0.0f, std::max(0.0f, content_height_ - bounds.height));
  if (Widget* w = child()) {
    // A child that fits the whole room fills it, as it would with no scroll view around it.
    const float height = fit_ == Fit::kRoom ? std::max(content_height_, bounds.height) : content_height_;
    w->Arrange({bounds.x, bounds.y - offset_, bounds.width - BarRoom(), height});
  }
}

void ScrollView::Paint(Canvas& canvas) {
  if (fit_ == Fit::kRoom) {
    // What fits is drawn as it would be with no scroll view (a dialog's shadow beyond its edges
    // among it); what scrolls is cut at the top and the bottom only, so the sides keep theirs.
    if (!scrolls()) return PaintChildren(canvas);
    canvas.PushClip({bounds_.x - kShadowRoom, bounds_.y, bounds_.width + 2 * kShadowRoom, bounds_.height});
  } else {
    canvas.PushClip(bounds_);
  }
  PaintChildren(canvas);
  canvas.PopClip();
  if (scrolls()) canvas.FillRoundRect({bounds_.right() - 7, ThumbTop() + 2, 4, ThumbHeight() - 4}, 2, 0x55000000);
}

float ScrollView::ThumbHeight() const { return std::max(24.0f, bounds_.height * bounds_.height / content_height_); }

float ScrollView::ThumbTop() const {
  return bounds_.y + (bounds_.height - ThumbHeight()) * offset_ / (content_height_ - bounds_.height);
}

float ScrollView::OffsetPerBarPixel() const {
  // The thumb's run along the room stands for the content's run past the room.
  return (content_height_ - bounds_.height) / std::max(1.0f, bounds_.height - ThumbHeight());
}

Widget* ScrollView::HitTest(Point p) {
  if (!bounds_.Contains(p)) return nullptr;  // nothing scrolled out of view
  // The bar lies over the content's edge in a page or dialog: while it shows, it takes the press.
  return visible() && OnBar(p) ? this : Widget::HitTest(p);
}

void ScrollView::OnPointerDown(const PointerEvent& e) {
  if (!OnBar(e.position)) return;
  const float top = ThumbTop(), height = ThumbHeight();
  if (e.position.y < top || e.position.y >= top + height) {
    // Beside the thumb: the thumb's middle goes to the pointer.
    ScrollTo(offset_ + (e.position.y - (top + height / 2)) * OffsetPerBarPixel());
  }
  dragging_ = true;
  drag_from_y_ = e.position.y;
  drag_from_offset_ = offset_;
}

void ScrollView::OnPointerMove(const PointerEvent& e) {
  if (!dragging_ || !scrolls()) return;
  ScrollTo(drag_from_offset_ + (e.position.y - drag_from_y_) * OffsetPerBarPixel());
}

void ScrollView::ScrollTo(float offset) {
  const float clamped = std::clamp(offset, 0.0f, std::max(0.0f, content_height_ - bounds_.height));
  if (clamped == offset_) return;
  offset_ = clamped;
  Arrange(bounds_);
  MarkNeedsPaint();
}

void ScrollView::Reveal(const Rect& box) {
  float offset = offset_;
  if (box.bottom() > bounds_.bottom()) offset += box.bottom() - bounds_.bottom();
  const float top = box.y - (offset - offset_);
  if (top < bounds_.y) offset -= bounds_.y - top;
  ScrollTo(offset);
}

bool ScrollView::OnWheel(float notches) {
  const float before = offset_;
  ScrollTo(offset_ - notches * 48);
  return offset_ != before;
}

}  // namespace kelvaro::widgets
