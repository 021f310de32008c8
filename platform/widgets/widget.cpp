/*
 * Implements the widget tree's bookkeeping and three layouts: Flex (rows and columns), Container
 * and Divider. A widget finds its surface by walking parent pointers to the root, so layout and
 * paint requests from a detached subtree are dropped. Flex and Container measure their children
 * through Layout, which stores each size, and then read those stored sizes in Arrange, so Layout
 * must run before Arrange. Painting goes parent first, then children in list order. Hit testing
 * goes the other way, so the child drawn last gets the pointer first.
 */
#include "widgets/widget.h"

#include <algorithm>
#include <cmath>

#include "widgets/surface.h"

namespace kelvaro::widgets {

Widget::~Widget() {
  // Children are shared pointers and may outlive this widget, so each loses its parent pointer.
  // Its surface() then yields null rather than reading a destroyed parent.
  for (auto& child : children_) child->parent_ = nullptr;
}

Size Widget::Layout(const Constraints& c, Resources& resources) {
  // A hidden widget records a zero size without its Measure being called.
  if (!visible_) return measured_ = {};
  measured_ = Measure(c, resources);
  return measured_;
}

void Widget::Paint(Canvas& canvas) { PaintChildren(canvas); }

void Widget::PaintChildren(Canvas& canvas) {
  for (auto& child : children_) {
    if (!child->visible_) continue;
    child->Paint(canvas);
    // The ring right after its widget: over it, under what comes later, in the same clip.
    if (child.get() == canvas.ring_widget()) {
      if (auto ring = child->focus_ring()) PaintFocusRing(canvas, *ring);
    }
  }
}

Widget* Widget::HitTest(Point p) {
  if (!visible_ || !bounds_.Contains(p)) return nullptr;
  // Children are tried from last to first, the reverse of paint order, so the topmost one wins. A
  // widget that does not accept the pointer still lets its children be hit.
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    if (Widget* hit = (*it)->HitTest(p)) return hit;
  }
  return accepts_pointer() ? this : nullptr;
}

void Widget::SetFlex(int flex) {
  if (flex_ == flex) return;
  flex_ = flex;
  MarkNeedsLayout();
}

void Widget::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  MarkNeedsLayout();
}

Surface* Widget::surface() const {
  const Widget* w = this;
  while (w->parent_) w = w->parent_;
  return w->surface_;
}

bool Widget::IsFocused() const {
  Surface* s = surface();
  return s && s->focused() == this;
}

bool Widget::ShowsFocus() const {
  Surface* s = surface();
  return s && s->focused() == this && s->focus_visible() && focusable();
}

void Widget::MarkNeedsLayout() {
  if (Surface* s = surface()) s->RequestLayout();
}

void Widget::MarkNeedsPaint() {
  if (Surface* s = surface()) s->RequestFrame();
}

void Widget::AddChild(WidgetPtr child) {
  if (!child) return;
  child->parent_ = this;
  children_.push_back(std::move(child));
  MarkNeedsLayout();
}

void Widget::SetChildren(WidgetList children) {
  // Old children are detached first, so none keeps pointing at this widget after being dropped
  // from the list.
  for (auto& old : children_) old->parent_ = nullptr;
  children_.clear();
  for (auto& child : children) AddChild(std::move(child));
  MarkNeedsLayout();
}

// ---- Flex

Flex::Flex(bool horizontal, WidgetList children, float gap)
    : horizontal_(horizontal), gap_(gap), cross_(horizontal ? Align::kCenter : Align::kStretch) {
  Widget::SetChildren(std::move(children));
}

namespace {

float Main(const Size& s, bool horizontal) { return horizontal ? s.width : s.height; }
float Cross(const Size& s, bool horizontal) { return horizontal ? s.height : s.width; }

}  // namespace

// Fixed children are measured first, then flex children split the room left over by weight.
// Example: a row with max 300 and gap 8 holds a fixed child of 100 and flexes 1 and 2. Used is 100
// + 16 = 116 and free is 184, so the shares are 61.3 and 122.7 and main comes to 300.
Size Flex::Measure(const Constraints& c, Resources& resources) {
  const float max_main = horizontal_ ? c.max_width : c.max_height;
  const float max_cross = horizontal_ ? c.max_height : c.max_width;
  auto make = [&](float main, float cross) {
    return horizontal_ ? Constraints{main, cross} : Constraints{cross, main};
  };
  float used = 0, cross = 0;
  int total_flex = 0, shown = 0;
  for (auto& child : children()) {
    if (!child->visible()) continue;
    ++shown;
    if (child->flex() > 0) {
      total_flex += child->flex();
      continue;
    }
    // A row gives each fixed child what is left; a column gives each the full width.
    const float room = horizontal_ ? std::max(0.0f, max_main - used) : kUnbounded;
    const Size s = child->Layout(make(room, max_cross), resources);
    used += Main(s, horizontal_);
    cross = std::max(cross, Cross(s, horizontal_));
  }
  const float gaps = gap_ * static_cast<float>(std::max(0, shown - 1));
  used += gaps;
  float main = used;
  if (total_flex > 0) {
    const bool bounded = std::isfinite(max_main);
    // With an unbounded main axis there is no free space to divide, so flex children are offered
    // kUnbounded and keep their own size.
    const float free = bounded ? std::max(0.0f, max_main - used) : 0;
    for (auto& child : children()) {
      if (!child->visible() || child->flex() == 0) continue;
      const float share = bounded ? free * static_cast<float>(child->flex()) / static_cast<float>(total_flex) : kUnbounded;
      Size s = child->Layout(make(share, max_cross), resources);
      if (bounded) {
        // The child takes its whole share.
        (horizontal_ ? s.width : s.height) = share;
        SetMeasuredOf(*child, s);
      }
      main += Main(s, horizontal_);
      cross = std::max(cross, Cross(s, horizontal_));
    }
  }
  if (cross_ == Align::kStretch && std::isfinite(max_cross)) cross = max_cross;
  return horizontal_ ? Size{main, cross} : Size{cross, main};
}

void Flex::Arrange(const Rect& bounds) {
  Widget::Arrange(bounds);
  const float main_size = horizontal_ ? bounds.width : bounds.height;
  const float cross_size = horizontal_ ? bounds.height : bounds.width;
  float content = 0;
  int shown = 0;
  for (auto& child : children()) {
    if (!child->visible()) continue;
    content += Main(child->measured(), horizontal_);
    ++shown;
  }
  float gap = gap_;
  content += gap * static_cast<float>(std::max(0, shown - 1));
  float pos = 0;
  // When the content overflows, free is clamped to 0, so children start at the edge and run past
  // the end.
  const float free = std::max(0.0f, main_size - content);
  if (main_ == MainAlign::kCenter) pos = free / 2;
  if (main_ == MainAlign::kEnd) pos = free;
  // Example: main 300, content 200 across 3 children with gap 8. Content becomes 216 and free is
  // 84, so the gap grows to 8 + 42 = 50.
  if (main_ == MainAlign::kSpaceBetween && shown > 1) gap += free / static_cast<float>(shown - 1);
  for (auto& child : children()) {
    if (!child->visible()) continue;
    const float m = Main(child->measured(), horizontal_);
    float cs = Cross(child->measured(), horizontal_);
    float cpos = 0;
    switch (cross_) {
      case Align::kStretch: cs = cross_size; break;
      case Align::kCenter: cpos = (cross_size - cs) / 2; break;
      case Align::kEnd: cpos = cross_size - cs; break;
      case Align::kStart: break;
    }
    if (horizontal_) child->Arrange({bounds.x + pos, bounds.y + cpos, m, cs});
    else child->Arrange({bounds.x + cpos, bounds.y + pos, cs, m});
    pos += m + gap;
  }
}

Size Spacer::Measure(const Constraints& c, Resources&) {
  // A spacer's fixed size is clamped to the room offered.
  return {std::min(size_.width, c.max_width), std::min(size_.height, c.max_height)};
}

// ---- Container

Container::Container(WidgetPtr child, BoxStyle style) : style_(style) { AddChild(std::move(child)); }

BoxStyle Container::CardStyle() {
  BoxStyle s;
  s.padding = Insets::All(16);
  s.background = colors::kCard;
  s.border = colors::kCardBorder;
  s.radius = 12;
  s.shadow = true;
  return s;
}

void Container::SetBackground(Color color) {
  if (style_.background == color) return;
  style_.background = color;
  MarkNeedsPaint();
}

void Container::SetBorder(Color color) {
  if (style_.border == color) return;
  style_.border = color;
  MarkNeedsPaint();
}

void Container::SetChild(WidgetPtr child) {
  WidgetList list;
  if (child) list.push_back(std::move(child));
  Widget::SetChildren(std::move(list));
}

Size Container::Measure(const Constraints& c, Resources& resources) {
  // Example: offered 1000 with max_width 800 gives outer 800. A fixed width of 500 then narrows it
  // to 500 before the padding is taken off for the child.
  Constraints outer{std::min(c.max_width, style_.max_width), c.max_height};
  if (style_.width >= 0) outer.max_width = std::min(outer.max_width, style_.width);
  if (style_.height >= 0) outer.max_height = std::min(outer.max_height, style_.height);
  Size inner{};
  if (Widget* w = child()) inner = w->Layout(outer.Deflate(style_.padding), resources);
  Size size{inner.width + style_.padding.horizontal(), inner.height + style_.padding.vertical()};
  if (style_.width >= 0) size.width = outer.max_width;
  if (style_.height >= 0) size.height = outer.max_height;
  // A box with a limit is as wide as it may be (the banner: up to 800, centred by its parent).
  if (std::isfinite(style_.max_width) && std::isfinite(outer.max_width)) size.width = outer.max_width;
  return size;
}

void Container::Arrange(const Rect& bounds) {
  Rect b = bounds;
  // Bounds wider than max_width are centred. With 1000 offered and a cap of 800, x moves by 100
  // and the width becomes 800.
  if (b.width > style_.max_width) {
    b.x += (b.width - style_.max_width) / 2;
    b.width = style_.max_width;
  }
  Widget::Arrange(b);
  Widget* w = child();
  if (!w || !w->visible()) return;
  const Rect inner{b.x + style_.padding.left, b.y + style_.padding.top,
                   std::max(0.0f, b.width - style_.padding.horizontal()), std::max(0.0f, b.height - style_.padding.vertical())};
  Rect placed = inner;
  // A non-stretch child gets at most its measured size. kEnd moves it right only, and only kCenter
  // also centres it vertically.
  if (style_.child_align != Align::kStretch) {
    placed.width = std::min(inner.width, w->measured().width);
    placed.height = std::min(inner.height, w->measured().height);
    const float free_x = inner.width - placed.width, free_y = inner.height - placed.height;
    const bool centre = style_.child_align == Align::kCenter;
    placed.x += centre ? free_x / 2 : style_.child_align == Align::kEnd ? free_x : 0;
    if (centre) placed.y += free_y / 2;
  }
  w->Arrange(placed);
}

void Container::Paint(Canvas& canvas) {
  if (style_.shadow) canvas.Shadow(bounds_, style_.radius);
  // The alpha byte alone decides whether the fill and border are drawn.
  if (style_.background >> 24) canvas.FillRoundRect(bounds_, style_.radius, style_.background);
  if (style_.border >> 24) canvas.StrokeRoundRect(bounds_, style_.radius, style_.border, style_.border_width);
  PaintChildren(canvas);
}

// ---- Divider

Size Divider::Measure(const Constraints& c, Resources&) {
  // With unbounded width the line measures 0 wide. Its height is the one-pixel line plus a margin
  // above and below: margin 8 gives 17.
  return {std::isfinite(c.max_width) ? c.max_width : 0, 1 + 2 * margin_};
}

void Divider::Paint(Canvas& canvas) {
  canvas.FillRect({bounds_.x, bounds_.y + margin_, bounds_.width, 1}, color_);
}

}  // namespace kelvaro::widgets
