#pragma once
// A key as the kit reads it from the engine's key event: the modifiers held with it, told apart as
// Windows reports them, and whether the key was already down (the keyboard's repeat, or a key held
// since before the window had the keyboard). Free of windows: the engine's bits are all it reads.

#include <cstdint>

namespace kelvaro::widgets {

struct Modifiers {
  bool shift = false, control = false, alt = false;
  // AltGr, the key that types a layout's third characters ("@" with V on Czech keyboards): Windows
  // sends it as the left Ctrl with the right Alt, and it is neither Ctrl nor Alt to a shortcut.
  bool altgr = false;
  // The key was down before this press: a control acts on the first press only, so that a key held
  // on the button that opens a dialog, or held into the window, does not go on to answer it.
  bool repeat = false;

  // Ctrl with no Alt and no AltGr: the editing shortcuts (Ctrl+A, C, V, X).
  bool command() const { return control && !alt && !altgr; }
  // Alt or AltGr is held: the keys are the window's (Alt+Space, Alt+F4) or a layout's characters,
  // never a control's press.
  bool any_alt() const { return alt || altgr; }
};

// From the engine's KelvaroModifiers and KelvaroKeyFlags bits.
Modifiers ReadModifiers(std::uint32_t engine_modifiers, std::uint32_t key_flags);

// Shift, Ctrl and Alt themselves, on either side.
bool IsModifierKey(std::uint32_t virtual_key);

}  // namespace kelvaro::widgets
