#pragma once
// The notification-area icon plug-in of the UI toolkit: one icon of the program in the
// notification area, its context menu, and showing and hiding the program's main window.
// Registered by the program with RegisterTrayPlugin(engine.GetRegistrarForPlugin(kTrayPluginName)).
//
// Channel kTrayChannel ("kelvaro/tray"), standard method codec. Every argument is a map; a
// missing or mistyped required member answers the error "INVALID_ARGUMENT", a method the
// plug-in does not know answers not implemented. A method that needs the icon answers the error
// "NO_ICON" while none exists.
//
// Calls from the user-interface module to the plug-in:
//   "create"      {"id": text, "iconPath": text, "tooltip": text, "title": text (optional)}
//                 Adds the icon to the notification area (replacing an icon made earlier). id is
//                 the module's own name for the icon, echoed in every event. iconPath is the
//                 full path of an .ico file (relative paths are not resolved: take it from the
//                 engine's asset folder); title is accepted for the toolkit's sake and not shown
//                 (the notification area has no titles). Answers true; the error
//                 "ICON_LOAD_FAILED" when the file gives no icon, "SHELL_FAILED" when the shell
//                 refuses the icon.
//   "setIcon"     {"iconPath": text}: the icon's new picture. Answers true, or as for "create".
//   "setContextMenu" {"items": list of maps}: replaces the whole menu. Each item is either
//                 {"separator": true} or {"label": text, "enabled": bool (optional, true),
//                 "key": text (optional, "")}. Answers true.
//   "popUpContextMenu" (no argument): shows the menu at the mouse pointer and waits until it
//                 closes (the main window becomes the foreground window first, as Windows needs
//                 for the menu to close when the user clicks elsewhere). Answers true when an
//                 item was chosen (its "menu-item" event is sent first), false when the menu was
//                 dismissed; the error "NO_MENU" when no menu was set.
//   "showWindow"  (no argument): shows the main window, restores it when minimised and brings it
//                 to the front. Answers null.
//   "hideWindow"  (no argument): hides the main window. Answers null.
//   "destroy"     (no argument): removes the icon (nothing when there is none). Answers null.
//
// Calls from the plug-in to the module (answers are not awaited), method "onTrayEvent":
//   {"event": "click", "id": text}          left click on the icon (or keyboard selection)
//   {"event": "right-click", "id": text}    right click (the shell's context-menu request)
//   {"event": "menu-item", "id": text, "index": int, "key": text, "label": text}
//                                            a menu item was chosen; index counts every item of
//                                            "setContextMenu" from 0, separators included.
//
// The icon uses the shell's version 4 behaviour and is added again when the shell restarts
// ("TaskbarCreated"). At the main window's top-level hook the plug-in answers only its own
// notification message.

#include "engine/plugin_registrar.h"

namespace kelvaro::tray {

inline constexpr char kTrayPluginName[] = "kelvaro_tray";
inline constexpr char kTrayChannel[] = "kelvaro/tray";
// The registered window message the icon's notifications arrive with at the main window
// (RegisterWindowMessageW of this name; wParam and lParam in the shell's version 4 form).
inline constexpr wchar_t kTrayNotifyMessageName[] = L"KelvaroTrayNotify";
// The icon's number for the shell (uID).
inline constexpr unsigned kTrayIconId = 1;

void RegisterTrayPlugin(engine::PluginRegistrar* registrar);

}  // namespace kelvaro::tray
