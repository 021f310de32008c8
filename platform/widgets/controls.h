#pragma once
// The kit's leaf widgets: text, pictures, icons, things to press, switches, a progress
// indicator and a drop-down list.

#include <functional>
#include <string>
#include <vector>

#include "widgets/icons.h"
#include "widgets/widget.h"

namespace kelvaro::widgets {

// Text in one style, wrapped to the room it gets. Texts are UTF-8.
class Text : public Widget {
 public:
  Text(const std::string& text, TextStyle style = styles::Body(), TextAlign align = TextAlign::kStart);
  void SetText(const std::string& text);
  void SetStyle(const TextStyle& style);
  const std::wstring& text() const { return text_; }
  const TextStyle& style() const { return style_; }

  Size Measure(const Constraints& c, Resources& resources) override;
  void Paint(Canvas& canvas) override;

 private:
  std::wstring text_;
  TextStyle style_;
  TextAlign align_;
  TextLayout layout_;
};

class Icon : public Widget {
 public:
  Icon(IconKind kind, float size, Color color) : kind_(kind), size_(size), color_(color) {}
  void SetColor(Color color) { if (color_ != color) { color_ = color; MarkNeedsPaint(); } }
  Size Measure(const Constraints&, Resources&) override { return {size_, size_}; }
  void Paint(Canvas& canvas) override { DrawIcon(canvas, kind_, bounds_, color_); }

 private:
  IconKind kind_;
  float size_;
  Color color_;
};

// A PNG of the assets drawn into a box of the given size (its proportions kept); a missing
// picture shows the fallback icon instead.
class Image : public Widget {
 public:
  Image(std::string asset_path, Size size, IconKind fallback = IconKind::kPerson)
      : path_(std::move(asset_path)), size_(size), fallback_(fallback) {}
  Size Measure(const Constraints&, Resources&) override { return size_; }
  void Paint(Canvas& canvas) override;

 private:
  std::string path_;
  Size size_;
  IconKind fallback_;
};

// The ring round a control whose focus came from the keyboard (Widget::ShowsFocus), just
// outside its box.
void PaintFocusRing(Canvas& canvas, const Rect& box, float radius, Color color = colors::kFocusRing);

// True for the keys that press a button or a pressable (Space, Enter), on their first press only.
bool IsPressKey(std::uint32_t key, Modifiers modifiers);

// Makes its child react to the pointer: a hand cursor, hover, and a tap; and to the keyboard: it
// takes the focus and Space or Enter does what a tap does.
class Pressable : public Widget {
 public:
  Pressable(WidgetPtr child, std::function<void()> on_tap);
  // What a tap does.
  void Activate();
  // Told when the pointer comes over the widget (true) and leaves it (false).
  void SetOnHoverChanged(std::function<void(bool)> on_hover) { on_hover_ = std::move(on_hover); }
  void SetEnabled(bool enabled);
  bool enabled() const { return enabled_; }
  bool hovered() const { return hovered_; }
  bool pressed() const { return pressed_; }
  // A background shown while hovered (transparent: none), with the given corner radius.
  void SetHoverBackground(Color color, float radius) { hover_background_ = color; hover_radius_ = radius; }

  Size Measure(const Constraints& c, Resources& resources) override;
  void Arrange(const Rect& bounds) override;
  void Paint(Canvas& canvas) override;
  bool accepts_pointer() const override { return true; }
  Cursor cursor() const override { return enabled_ && on_tap_ ? Cursor::kHand : Cursor::kArrow; }
  void OnPointerEnter() override;
  void OnPointerLeave() override;
  void OnPointerDown(const PointerEvent&) override;
  void OnPointerUp(const PointerEvent&, bool inside) override;
  bool focusable() const override { return enabled_ && on_tap_ != nullptr; }
  void OnFocusChanged(bool) override { MarkNeedsPaint(); }
  bool OnKeyDown(std::uint32_t key, Modifiers modifiers) override;

 private:
  std::function<void()> on_tap_;
  std::function<void(bool)> on_hover_;
  bool enabled_ = true, hovered_ = false, pressed_ = false;
  Color hover_background_ = colors::kTransparent;
  float hover_radius_ = 0;
};

enum class ButtonKind {
  kFilled,    // accent background, white label
  kOutlined,  // white with an accent border
  kText,      // flat: icon and label in the accent colour
};

// A labelled button with an optional icon. Busy: disabled, a progress indicator in place of
// the label.
class Button : public Widget {
 public:
  Button(const std::string& label, std::function<void()> on_press, ButtonKind kind = ButtonKind::kFilled);
  void SetIcon(IconKind icon, float size = 16) { icon_ = icon; has_icon_ = true; icon_size_ = size; MarkNeedsLayout(); }
  void SetLabel(const std::string& label);
  const std::wstring& label() const { return label_; }
  void SetEnabled(bool enabled);
  void SetBusy(bool busy);
  // The colour of a filled button's background, or of an outlined or text button's label.
  void SetColor(Color color) { color_ = color; MarkNeedsPaint(); }
  bool enabled() const { return enabled_ && !busy_; }
  bool busy() const { return busy_; }
  bool hovered() const { return hovered_; }
  // What a tap does (nothing while disabled or busy).
  void Activate();

  Size Measure(const Constraints& c, Resources& resources) override;
  void Paint(Canvas& canvas) override;
  bool accepts_pointer() const override { return true; }
  Cursor cursor() const override { return enabled() ? Cursor::kHand : Cursor::kArrow; }
  void OnPointerEnter() override;
  void OnPointerLeave() override;
  void OnPointerDown(const PointerEvent&) override { pressed_ = true; }
  void OnPointerUp(const PointerEvent&, bool inside) override;
  bool focusable() const override { return enabled(); }
  bool OnKeyDown(std::uint32_t key, Modifiers modifiers) override;
  void OnFocusChanged(bool) override { MarkNeedsPaint(); }

 private:
  std::wstring label_;
  std::function<void()> on_press_;
  ButtonKind kind_;
  Color color_;
  IconKind icon_ = IconKind::kPlus;
  bool has_icon_ = false;
  float icon_size_ = 16;
  bool enabled_ = true, busy_ = false, hovered_ = false, pressed_ = false;
  float label_width_ = 0;
};

// An on/off switch. It does not change by itself: a tap or Space asks on_toggle with the new
// value and the owner decides (SetValue), so a screen can refuse a change.
class Switch : public Widget {
 public:
  Switch(bool value, std::function<void(bool)> on_toggle) : value_(value), on_toggle_(std::move(on_toggle)) {}
  bool value() const { return value_; }
  void SetValue(bool value) { if (value_ != value) { value_ = value; MarkNeedsPaint(); } }
  void SetEnabled(bool enabled) { if (enabled_ != enabled) { enabled_ = enabled; MarkNeedsPaint(); } }

  Size Measure(const Constraints&, Resources&) override { return {40, 24}; }
  void Paint(Canvas& canvas) override;
  bool accepts_pointer() const override { return true; }
  Cursor cursor() const override { return enabled_ ? Cursor::kHand : Cursor::kArrow; }
  void OnPointerEnter() override { hovered_ = true; MarkNeedsPaint(); }
  void OnPointerLeave() override { hovered_ = false; MarkNeedsPaint(); }
  void OnPointerUp(const PointerEvent&, bool inside) override;
  bool focusable() const override { return enabled_ && on_toggle_ != nullptr; }
  void OnFocusChanged(bool) override { MarkNeedsPaint(); }
  bool OnKeyDown(std::uint32_t key, Modifiers modifiers) override;

 private:
  void Toggle();

  bool value_;
  std::function<void(bool)> on_toggle_;
  bool enabled_ = true, hovered_ = false;
};

// A turning arc, drawn for as long as it is shown.
class Spinner : public Widget {
 public:
  explicit Spinner(float size = 24, Color color = colors::kAccent) : size_(size), color_(color) {}
  Size Measure(const Constraints&, Resources&) override { return {size_, size_}; }
  void Paint(Canvas& canvas) override;

 private:
  float size_;
  Color color_;
};

void PaintSpinner(Canvas& canvas, const Rect& box, Color color);

// A drop-down list: shows the chosen entry; a tap, Space, Enter or Alt+Down opens the list over
// the page, and choosing an entry (a tap on it, or the arrows and Enter) calls on_select with its
// index (the owner then calls SetSelected); Escape or a tap outside closes the list unchanged.
class Dropdown : public Widget {
 public:
  Dropdown(std::vector<std::string> entries, int selected, std::function<void(int)> on_select);
  int selected() const { return selected_; }
  void SetSelected(int index);
  void SetEntries(std::vector<std::string> entries);
  bool open() const { return open_; }

  Size Measure(const Constraints& c, Resources& resources) override;
  void Paint(Canvas& canvas) override;
  bool accepts_pointer() const override { return true; }
  Cursor cursor() const override { return Cursor::kHand; }
  void OnPointerEnter() override { hovered_ = true; MarkNeedsPaint(); }
  void OnPointerLeave() override { hovered_ = false; MarkNeedsPaint(); }
  void OnPointerUp(const PointerEvent&, bool inside) override;
  bool focusable() const override { return true; }
  void OnFocusChanged(bool) override { MarkNeedsPaint(); }
  bool OnKeyDown(std::uint32_t key, Modifiers modifiers) override;
  // The entry the open list marks (the chosen one when it opens), -1 while closed.
  int highlighted() const;

 private:
  friend class DropdownList;
  void Open();
  void Choose(int index);

  std::vector<std::wstring> entries_;
  int selected_;
  std::function<void(int)> on_select_;
  bool hovered_ = false, open_ = false;
  float widest_ = 0;
  std::weak_ptr<Widget> list_;
};

}  // namespace kelvaro::widgets
