#pragma once
// A view that scrolls the child taller than its room.

#include "widgets/widget.h"

namespace kelvaro::widgets {

// Scrolls its child vertically when the child is taller than the room, with the wheel, by
// dragging the bar it then shows at its right edge (a press beside the bar's thumb moves the
// thumb there first), or by the page keys of the surface; the surface also brings a control the
// keyboard focuses into its room.
class ScrollView : public Widget {
 public:
  enum class Fit {
    // The child is laid out to its own height, beside the bar's room (a list within a page).
    kContent,
    // The child gets the whole room, as if there were no scroll view, so that what fits looks
    // as it would without one; only a child taller than the room is laid out to its own height,
    // with the bar drawn over its right edge (the surface's pages and dialogs).
    kRoom,
  };
  explicit ScrollView(WidgetPtr child, Fit fit = Fit::kContent);
  float offset() const { return offset_; }
  void ScrollTo(float offset);
  // Scrolls as little as brings the box (surface coordinates, where the child is now) wholly into
  // the room; a box taller than the room shows its top.
  void Reveal(const Rect& box);
  // Whether the child is taller than the room: the bar shows and the wheel moves it.
  bool scrolls() const { return content_height_ > bounds_.height + 0.5f; }

  Size Measure(const Constraints& c, Resources& resources) override;
  void Arrange(const Rect& bounds) override;
  void Paint(Canvas& canvas) override;
  Widget* HitTest(Point p) override;
  bool accepts_pointer() const override { return true; }
  bool OnWheel(float notches) override;
  void OnPointerDown(const PointerEvent& e) override;
  void OnPointerMove(const PointerEvent& e) override;
  void OnPointerUp(const PointerEvent&, bool) override { dragging_ = false; }

 private:
  Widget* child() const { return children().empty() ? nullptr : children()[0].get(); }
  float BarRoom() const { return fit_ == Fit::kContent ? kBarRoom : 0; }
  bool OnBar(Point p) const { return scrolls() && p.x >= bounds_.right() - kBarRoom; }
  // The bar's thumb: where in the room the view is, and how much of the content it shows.
  float ThumbHeight() const;
  float ThumbTop() const;
  float OffsetPerBarPixel() const;

  static constexpr float kBarRoom = 10;
  // How far a card's shadow reaches beyond its edges.
  static constexpr float kShadowRoom = 8;
  Fit fit_;
  float content_height_ = 0;
  float offset_ = 0;
  bool dragging_ = false;
  float drag_from_y_ = 0, drag_from_offset_ = 0;
};

}  // namespace kelvaro::widgets
