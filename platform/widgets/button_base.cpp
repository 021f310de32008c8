#include "widgets/button_base.h"

#include <windows.h>

namespace kelvaro::widgets {

bool IsPressKey(std::uint32_t key, Modifiers modifiers) {
  return (key == VK_SPACE || key == VK_RETURN) && !modifiers.repeat && !modifiers.any_alt();
}

bool ButtonBase::IsOwnKey(std::uint32_t key) const { return key == VK_SPACE || key == VK_RETURN; }

void ButtonBase::OnPointerEnter() {
  hovered_ = true;
  OnHoverChanged(true);
  MarkNeedsPaint();
}

void ButtonBase::OnPointerLeave() {
  hovered_ = false;
  pressed_ = false;  // a press that left the control is no longer a tap
  OnHoverChanged(false);
  MarkNeedsPaint();
}

void ButtonBase::OnPointerDown(const PointerEvent& e) { pressed_ = e.button == 1; }

void ButtonBase::OnPointerUp(const PointerEvent& e, bool inside) {
  const bool tap = pressed_ && inside && e.button == 1;
  pressed_ = false;
  if (tap) Activate();
}

bool ButtonBase::OnKeyDown(std::uint32_t key, Modifiers modifiers) {
  if (!IsOwnKey(key)) return false;
  // Alt+Space is the window's menu, Alt+Enter and Alt with a letter nothing of the control's.
  if (modifiers.any_alt()) return false;
  // The repeat is taken (nothing scrolls under a held Space) but presses nothing.
  if (!modifiers.repeat) Activate();
  return true;
}

}  // namespace kelvaro::widgets
