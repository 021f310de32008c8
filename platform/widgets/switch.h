#pragma once
// An on/off switch. It does not change by itself: a tap or Space asks on_toggle with the new
// value and the owner decides (SetValue), so a screen can refuse a change.

#include <functional>

#include "widgets/button_base.h"

namespace kelvaro::widgets {

class Switch : public ButtonBase {
 public:
  Switch(bool value, std::function<void(bool)> on_toggle) : value_(value), on_toggle_(std::move(on_toggle)) {}
  bool value() const { return value_; }
  void SetValue(bool value) { if (value_ != value) { value_ = value; MarkNeedsPaint(); } }
  void SetEnabled(bool enabled) { if (enabled_ != enabled) { enabled_ = enabled; MarkNeedsPaint(); } }

  Size Measure(const Constraints&, Resources&) override { return {40, 24}; }
  void Paint(Canvas& canvas) override;
  std::optional<FocusRingShape> focus_ring() const override { return FocusRingShape{bounds_, 12}; }

 protected:
  bool can_press() const override { return enabled_ && on_toggle_ != nullptr; }
  // Asked, never changed here: the owner may refuse.
  void OnPress() override { on_toggle_(!value_); }
  bool IsOwnKey(std::uint32_t key) const override;

 private:
  bool value_;
  std::function<void(bool)> on_toggle_;
  bool enabled_ = true;
};

}  // namespace kelvaro::widgets
