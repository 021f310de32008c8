#pragma once
// The notification-area icon: its picture for the session status, its tooltip and its context
// menu (status line, show, hide, quit) in the stored language, over the tray plug-in's channel
// (platform/tray/tray_plugin.h). Failures of the plug-in are printed, never shown; until
// initialize has succeeded every update is ignored. Process-wide; loop thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/messenger.h"
#include "engine/method_channel.h"
#include "runtime/task.h"
#include "tray_model/tray_menu.h"

namespace kelvaro::ui {

// The channel nothing in the system sends on yet: "updateStatus" with a status text.
inline constexpr char kTrayStatusChannel[] = "tray_status_channel";

class TrayService {
 public:
  // Ends the process with the exit code; never returns in the module.
  using ProcessExit = std::function<void(int exit_code)>;

  static TrayService& instance();

  // The plug-in's channel and the folder the icon files are in (the engine's asset folder).
  // Null drops the channels.
  void attach(std::shared_ptr<engine::Messenger> messenger, std::string asset_folder);
  // Tests replace the end of the process.
  void setProcessExit(ProcessExit exit) { exit_ = std::move(exit); }

  // The start-up step "Tray". Never fails: a failure is printed and leaves the service
  // uninitialised.
  Task<void> initialize();
  Task<void> updateSessionStatus(std::string status);
  Task<void> updateLanguage(std::string language);
  // Removes the icon; before every end of the process.
  Task<void> dispose();

  bool initialized() const { return initialized_; }
  const std::string& status() const { return status_; }
  const std::string& language() const { return language_; }
  // The menu as last handed to the plug-in.
  const std::vector<TrayMenuItem>& menu() const { return menu_; }

  // The full path of an icon file of the asset folder.
  std::string IconPath(std::string_view file) const;

  // Uninitialised, status "disconnected", language "es", no channels; the exit is ExitProcess.
  static void resetForTesting();

 private:
  TrayService();
  Task<void> _buildMenu();
  void _onTrayEvent(const engine::EncodableValue& event);
  Task<void> _popUp();
  Task<void> _run(TrayCommand command);
  Task<void> _quit();
  void _installStatusListener();

  std::shared_ptr<engine::Messenger> messenger_;
  std::unique_ptr<engine::MethodChannel> tray_channel_;
  std::unique_ptr<engine::MethodChannel> status_channel_;
  std::string asset_folder_;
  ProcessExit exit_;

  bool initialized_ = false;
  std::string status_ = std::string(kTrayDisconnected);
  std::string language_ = "es";
  std::vector<TrayMenuItem> menu_;
};

}  // namespace kelvaro::ui
