#pragma once
// The kit's two buttons, on the one press rule of button_base.h: Pressable makes any child a
// thing to press (a card, a row of the settings page), Button is a labelled button.

#include <functional>
#include <string>

#include "widgets/button_base.h"
#include "widgets/icons.h"

namespace kelvaro::widgets {

// Makes its child react to the pointer: a hand cursor, hover, and a tap; and to the keyboard: it
// takes the focus and Space or Enter does what a tap does.
class Pressable : public ButtonBase {
 public:
  Pressable(WidgetPtr child, std::function<void()> on_tap);
  // Told when the pointer comes over the widget (true) and leaves it (false).
  void SetOnHoverChanged(std::function<void(bool)> on_hover) { on_hover_ = std::move(on_hover); }
  void SetEnabled(bool enabled);
  bool enabled() const { return enabled_; }
  // A background shown while hovered (transparent: none), with the given corner radius.
  void SetHoverBackground(Color color, float radius) { hover_background_ = color; hover_radius_ = radius; }

  Size Measure(const Constraints& c, Resources& resources) override;
  void Arrange(const Rect& bounds) override;
  void Paint(Canvas& canvas) override;
  std::optional<FocusRingShape> focus_ring() const override { return FocusRingShape{bounds_, hover_radius_}; }

 protected:
  bool can_press() const override { return enabled_ && on_tap_ != nullptr; }
  void OnPress() override { on_tap_(); }
  void OnHoverChanged(bool hovered) override {
    if (on_hover_) on_hover_(hovered);
  }

 private:
  std::function<void()> on_tap_;
  std::function<void(bool)> on_hover_;
  bool enabled_ = true;
  Color hover_background_ = colors::kTransparent;
  float hover_radius_ = 0;
};

enum class ButtonKind {
  kFilled,    // accent background, white label
  kOutlined,  // white with an accent border
  kText,      // flat: icon and label in the accent colour
};

// A labelled button with an optional icon. Busy: disabled, a progress indicator in place of
// the label. It takes the focus while enabled, also with nothing to do.
class Button : public ButtonBase {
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

  Size Measure(const Constraints& c, Resources& resources) override;
  void Paint(Canvas& canvas) override;
  std::optional<FocusRingShape> focus_ring() const override { return FocusRingShape{bounds_, 8, Shade(color_, 0.5f)}; }

 protected:
  // Disabled and busy buttons do nothing: a second confirm while the first runs is impossible.
  bool can_press() const override { return enabled(); }
  void OnPress() override {
    if (on_press_) on_press_();
  }

 private:
  std::wstring label_;
  std::function<void()> on_press_;
  ButtonKind kind_;
  Color color_;
  IconKind icon_ = IconKind::kPlus;
  bool has_icon_ = false;
  float icon_size_ = 16;
  bool enabled_ = true, busy_ = false;
  float label_width_ = 0;
};

}  // namespace kelvaro::widgets
