#pragma once
// The one press rule of everything the kit presses (pressable rows, buttons, switches, drop-downs
// and their rows, the screens' own round buttons): a press is the primary button pressed on the
// control and let go on it, or one of its keys (Space and Enter unless it says otherwise) on the
// key's first press. A key held down, or held into the window before it had the keyboard, comes
// as a repeat and presses nothing; a key with Alt or AltGr is the window's (Alt+Space, Alt+Enter)
// or a layout's character and never presses. While it cannot be pressed (disabled, busy, nothing
// to do) the control takes neither the focus nor the hand cursor.

#include <cstdint>

#include "widgets/widget.h"

namespace kelvaro::widgets {

// key presses a control whose keys are Space and Enter, with these modifiers.
bool IsPressKey(std::uint32_t key, Modifiers modifiers);

class ButtonBase : public Widget {
 public:
  // What a press does (nothing while it cannot be pressed).
  void Activate() {
    if (can_press()) OnPress();
  }
  bool hovered() const { return hovered_; }
  bool pressed() const { return pressed_; }

  bool accepts_pointer() const override { return true; }
  Cursor cursor() const override { return can_press() ? Cursor::kHand : Cursor::kArrow; }
  void OnPointerEnter() override;
  void OnPointerLeave() override;
  void OnPointerDown(const PointerEvent& e) override;
  void OnPointerUp(const PointerEvent& e, bool inside) override;
  bool focusable() const override { return can_press(); }
  bool OnKeyDown(std::uint32_t key, Modifiers modifiers) override;

 protected:
  virtual bool can_press() const = 0;
  virtual void OnPress() = 0;
  // The keys that press it: Space and Enter; a switch takes Space only.
  virtual bool IsOwnKey(std::uint32_t key) const;
  virtual void OnHoverChanged(bool /*hovered*/) {}

  bool hovered_ = false, pressed_ = false;
};

}  // namespace kelvaro::widgets
