#pragma once
// What the notification-area icon shows, as plain values: the context menu for a session status
// and a language, the icon file for a status, and the menu's fixed labels in Spanish and Basque.
// The tray service hands these to the tray plug-in and runs the commands of the entries.

#include <string>
#include <string_view>
#include <vector>

namespace kelvaro::ui {

// Statuses the service is told about; any other text counts as disconnected.
inline constexpr std::string_view kTrayConnected = "connected";
inline constexpr std::string_view kTrayChecking = "checking";
inline constexpr std::string_view kTrayDisconnected = "disconnected";

inline constexpr std::string_view kTrayTooltip = "Kelvaro";
// The icon files lie in this folder of the engine's asset folder.
inline constexpr std::string_view kTrayIconFolder = "assets\\tray_icons";
// The icon the service creates the tray icon with, before any status update.
inline constexpr std::string_view kTrayInitialIconFile = "tray_icon.ico";

enum class TrayCommand { kNone, kShowApp, kHideApp, kQuit };

struct TrayMenuItem {
  bool separator = false;
  std::string label;  // UTF-8; empty for a separator
  bool enabled = false;
  TrayCommand command = TrayCommand::kNone;

  bool operator==(const TrayMenuItem&) const = default;
};

inline TrayMenuItem TraySeparator() { return {true, "", false, TrayCommand::kNone}; }

// The label of a menu key ("show_app", "hide_app", "quit", "connected", "disconnected",
// "checking"): Basque for "eu", Spanish for every other language. Empty for an unknown key.
std::string_view TrayLabel(std::string_view key, std::string_view language);

// The whole menu, top to bottom: the status line (disabled), a separator, show, hide, a
// separator, quit.
std::vector<TrayMenuItem> BuildTrayMenu(std::string_view status, std::string_view language);

// "tray_icon_connected.ico", "tray_icon_checking.ico", else "tray_icon_disconnected.ico".
std::string_view TrayIconFileForStatus(std::string_view status);

}  // namespace kelvaro::ui
