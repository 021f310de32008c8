#pragma once
// The retained widget tree: every widget knows its parent, lays itself out in two steps
// (Measure: how big it wants to be within the room offered; Arrange: where it is, in the
// surface's logical pixels) and paints itself. A widget changed by its owner calls
// MarkNeedsLayout or MarkNeedsPaint, which asks the surface for one frame; nothing is drawn
// otherwise.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "widgets/canvas.h"
#include "widgets/focus_ring.h"
#include "widgets/geometry.h"
#include "widgets/host.h"
#include "widgets/key_state.h"
#include "widgets/resources.h"

namespace kelvaro::widgets {

class Surface;
class Widget;
using WidgetPtr = std::shared_ptr<Widget>;
using WidgetList = std::vector<WidgetPtr>;

struct PointerEvent {
  Point position;  // logical pixels of the surface
  int button = 0;  // 1 left, 2 right, 3 middle
  // Of a press: 2 when it completes a double click, else 1.
  int clicks = 1;
};

class Widget : public std::enable_shared_from_this<Widget> {
 public:
  virtual ~Widget();
  Widget() = default;
  Widget(const Widget&) = delete;
  Widget& operator=(const Widget&) = delete;

  // Layout. Measure returns the size within c (it may remember what it computed for Arrange).
  virtual Size Measure(const Constraints& c, Resources& resources) = 0;
  virtual void Arrange(const Rect& bounds) { bounds_ = bounds; }
  virtual void Paint(Canvas& canvas);
  const Rect& bounds() const { return bounds_; }
  const Size& measured() const { return measured_; }
  // Measure through this, so the size is kept for the parent's Arrange.
  Size Layout(const Constraints& c, Resources& resources);

  // Pointer input. HitTest finds the deepest visible widget under p that takes the pointer.
  virtual Widget* HitTest(Point p);
  virtual bool accepts_pointer() const { return false; }
  virtual Cursor cursor() const { return Cursor::kArrow; }
  virtual void OnPointerEnter() {}
  virtual void OnPointerLeave() {}
  virtual void OnPointerDown(const PointerEvent&) {}
  virtual void OnPointerMove(const PointerEvent&) {}
  // inside: the pointer was released over this widget (a tap when it also went down here).
  virtual void OnPointerUp(const PointerEvent&, bool /*inside*/) {}
  // Wheel notches (positive: away from the user); true when taken.
  virtual bool OnWheel(float /*notches*/) { return false; }

  // Keyboard input goes to the focused widget. Tab and Shift+Tab go through the focusable ones
  // of the top page or dialog in tree order (reading order), so a control that cannot be used
  // now (disabled, busy) answers false. A key the focused widget does not take (false) goes on
  // to the surface: Tab moves the focus, Escape cancels the dialog, the page keys scroll.
  virtual bool focusable() const { return false; }
  // Told by the focus manager; the kit draws the ring, so a widget that looks no different
  // focused has nothing to do.
  virtual void OnFocusChanged(bool /*focused*/) {}
  // Where the kit draws the ring while this widget has the keyboard's focus: round its bounds by
  // default; nothing for a widget that shows its focus itself (a text field's border).
  virtual std::optional<FocusRingShape> focus_ring() const { return FocusRingShape{bounds_}; }
  virtual bool OnKeyDown(std::uint32_t /*virtual_key*/, Modifiers) { return false; }
  virtual void OnCharacter(wchar_t) {}

  Widget* parent() const { return parent_; }
  const WidgetList& children() const { return children_; }
  // A share of the free space of a Row or Column (0: its own size).
  int flex() const { return flex_; }
  void SetFlex(int flex);
  bool visible() const { return visible_; }
  void SetVisible(bool visible);
  bool IsFocused() const;
  // The name of the control this widget is, for a screen that makes its controls anew (after a
  // load, after a language is chosen): a control that takes the place of the focused one with
  // the same key takes its focus over, so the focus stays where the person left it. Unique among
  // the controls of one page or dialog; empty (the default) for a control no one remakes.
  const std::string& focus_key() const { return focus_key_; }
  void SetFocusKey(std::string key) { focus_key_ = std::move(key); }
  // Focused, the focus given or last used by the keyboard, and usable now: the kit draws the
  // ring round it only then, so that a click does not leave one (text fields show their focus
  // always).
  bool ShowsFocus() const;

  void MarkNeedsLayout();
  void MarkNeedsPaint();
  // The surface this widget is shown on, or null while it is not shown.
  Surface* surface() const;

 protected:
  void AddChild(WidgetPtr child);
  void SetChildren(WidgetList children);
  void PaintChildren(Canvas& canvas);
  static void SetMeasuredOf(Widget& w, Size s) { w.measured_ = s; }

  Rect bounds_;
  Size measured_;

 private:
  friend class LayerStack;
  Widget* parent_ = nullptr;
  Surface* surface_ = nullptr;  // only on the root of a page, dialog or notice
  WidgetList children_;
  int flex_ = 0;
  bool visible_ = true;
  std::string focus_key_;
};

enum class Align { kStart, kCenter, kEnd, kStretch };
enum class MainAlign { kStart, kCenter, kEnd, kSpaceBetween };

// Children one below the other (Column) or side by side (Row), with a gap between them.
class Flex : public Widget {
 public:
  Flex(bool horizontal, WidgetList children, float gap);
  void SetChildren(WidgetList children) { Widget::SetChildren(std::move(children)); MarkNeedsLayout(); }
  void SetCrossAlign(Align a) { cross_ = a; MarkNeedsLayout(); }
  void SetMainAlign(MainAlign a) { main_ = a; MarkNeedsLayout(); }
  void SetGap(float gap) { gap_ = gap; MarkNeedsLayout(); }

  Size Measure(const Constraints& c, Resources& resources) override;
  void Arrange(const Rect& bounds) override;

 private:
  bool horizontal_;
  float gap_;
  Align cross_;
  MainAlign main_ = MainAlign::kStart;
};

class Column : public Flex {
 public:
  explicit Column(WidgetList children = {}, float gap = 0) : Flex(false, std::move(children), gap) {}
};

class Row : public Flex {
 public:
  explicit Row(WidgetList children = {}, float gap = 0) : Flex(true, std::move(children), gap) {}
};

// Fixed empty room (a gap of its own in a Row or Column), or with flex the free space.
class Spacer : public Widget {
 public:
  explicit Spacer(float width = 0, float height = 0) : size_{width, height} {}
  Size Measure(const Constraints& c, Resources&) override;

 private:
  Size size_;
};

struct BoxStyle {
  Insets padding;
  Color background = colors::kTransparent;
  Color border = colors::kTransparent;
  float border_width = 1;
  float radius = 0;
  bool shadow = false;
  float max_width = kUnbounded;  // the box is never wider than this
  float width = -1, height = -1; // fixed sizes when >= 0
  Align child_align = Align::kStretch;  // the child's place: filling, top-left, centred, top-right
};

// One child with padding, background, border and rounded corners. Card() is the look of cards.
class Container : public Widget {
 public:
  explicit Container(WidgetPtr child, BoxStyle style = {});
  static BoxStyle CardStyle();

  const BoxStyle& style() const { return style_; }
  void SetStyle(const BoxStyle& style) { style_ = style; MarkNeedsLayout(); }
  void SetBackground(Color color);
  void SetBorder(Color color);
  void SetChild(WidgetPtr child);
  Widget* child() const { return children().empty() ? nullptr : children()[0].get(); }

  Size Measure(const Constraints& c, Resources& resources) override;
  void Arrange(const Rect& bounds) override;
  void Paint(Canvas& canvas) override;

 private:
  BoxStyle style_;
};

// A place in a page whose content the screen replaces when its state changes.
class Slot : public Container {
 public:
  explicit Slot(WidgetPtr child = nullptr) : Container(std::move(child)) {}
};

// A thin horizontal line across the room (vertical when in a Row's cross size of one).
class Divider : public Widget {
 public:
  explicit Divider(float margin = 8, Color color = colors::kDivider) : margin_(margin), color_(color) {}
  Size Measure(const Constraints& c, Resources&) override;
  void Paint(Canvas& canvas) override;

 private:
  float margin_;
  Color color_;
};

// Drawn by a function of the screen's own (a glow, a status dot).
class CustomPaint : public Widget {
 public:
  CustomPaint(Size size, std::function<void(Canvas&, const Rect&)> paint)
      : size_(size), paint_(std::move(paint)) {}
  Size Measure(const Constraints&, Resources&) override { return size_; }
  void Paint(Canvas& canvas) override { if (paint_) paint_(canvas, bounds_); }

 private:
  Size size_;
  std::function<void(Canvas&, const Rect&)> paint_;
};

}  // namespace kelvaro::widgets
