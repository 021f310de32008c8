#include "widgets/key_state.h"

#include <windows.h>

#include "engine/engine_api.h"

namespace kelvaro::widgets {

Modifiers ReadModifiers(std::uint32_t engine_modifiers, std::uint32_t key_flags) {
  const auto held = [&](std::uint32_t bit) { return (engine_modifiers & bit) != 0; };
  const bool left_control = held(KELVARO_MODIFIER_LEFT_CONTROL), right_control = held(KELVARO_MODIFIER_RIGHT_CONTROL);
  const bool left_alt = held(KELVARO_MODIFIER_LEFT_ALT), right_alt = held(KELVARO_MODIFIER_RIGHT_ALT);
  Modifiers m;
  m.shift = held(KELVARO_MODIFIER_SHIFT);
  // The left Ctrl that comes with the right Alt is AltGr's own; a Ctrl or Alt besides it still counts.
  m.altgr = left_control && right_alt;
  m.control = right_control || (left_control && !m.altgr);
  m.alt = left_alt || (right_alt && !m.altgr);
  m.repeat = (key_flags & KELVARO_KEY_REPEAT) != 0;
  return m;
}

bool IsModifierKey(std::uint32_t key) {
  switch (key) {
    case VK_SHIFT: case VK_LSHIFT: case VK_RSHIFT:
    case VK_CONTROL: case VK_LCONTROL: case VK_RCONTROL:
    case VK_MENU: case VK_LMENU: case VK_RMENU:
      return true;
    default:
      return false;
  }
}

}  // namespace kelvaro::widgets
