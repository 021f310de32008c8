#pragma once
// The footer of the certificates screen: "settings" at the left opens the settings page;
// "deactivate and exit" at the right asks for confirmation and then, in this order, deactivates
// the citizen and the professional profile, clears the preferences and user records and waits
// 500 ms (a failing step skips the rest), and once that has finished, whatever failed, clears
// the program's sessions, removes the tray icon and ends the process with exit code 0.

#include <functional>

#include "app/app_tree.h"
#include "runtime/task.h"
#include "widgets/kit.h"

namespace kelvaro::ui {

struct ProcessEnd {
  std::function<Task<void>()> dispose_tray;
  // Never returns in the module.
  std::function<void(int exit_code)> exit_process;

  // TrayService's dispose and ExitProcess.
  static ProcessEnd Module();
};

// The confirmed action: the two deactivations, clearAll and the pause; never throws (a failure
// is printed and ends it).
Task<void> DeactivateAndExitSteps();
// What follows the confirmed action.
Task<void> ClearSessionAndExit(ProcessEnd end);

widgets::WidgetPtr DesktopFooter(AppContext& context, widgets::Surface& surface, ProcessEnd end);

}  // namespace kelvaro::ui
