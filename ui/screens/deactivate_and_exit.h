#pragma once
// "Deactivate and exit", one flow for the footer of the certificates screen and the settings
// page's row. The confirmed action tries every step whatever failed before it: the citizen
// profile's deactivation, the professional one's, then the preferences and user records. Only
// when all of them went does the process end (the pause, the program's clearing, the tray icon's
// removal, exit code 0). Otherwise a certificate or a token may still be there: the program keeps
// running, and once the busy dialog has closed a dialog says that the deactivation could not be
// completed, with what failed, so that the user can try again; under it the certificates screen
// loads, so its cards and the tray show what can still sign.

#include <functional>
#include <optional>
#include <string>

#include "runtime/task.h"
#include "services/dialogs_service.h"

namespace kelvaro::ui {

// How the process ends once the sessions are gone.
struct ProcessEnd {
  std::function<Task<void>()> dispose_tray;
  // Never returns in the module.
  std::function<void(int exit_code)> exit_process;

  // TrayService's dispose and ExitProcess.
  static ProcessEnd Module();
};

// What the diagnostic output says of the flow, for the place it was started from.
struct DeactivateAndExitLines {
  const char* tag;      // before each step and the end: tag + " " + what comes
  const char* failure;  // a failed step: failure + the error
};
inline constexpr DeactivateAndExitLines kFooterLines{"[DesktopFooter]", "❌ [DesktopFooter] Error en desactivación: "};
inline constexpr DeactivateAndExitLines kSettingsRowLines{"[DesactivarYSalir]", "❌ [DesactivarYSalir] Error: "};

// The confirmed action. Gives the text of what failed, each failure on a line of its own, and the
// program keeps running; gives nothing once the process was ended (only a test's end returns).
Task<std::optional<std::string>> DeactivateAndExit(DeactivateAndExitLines lines, ProcessEnd end);

// The certificates screen's load (CertificadosState::loadAfterDeactivation), run by what changed
// the profiles over it: a refused deactivate-and-exit, the settings page once it is left. Null
// where there is no such screen.
using CertificadosReload = std::function<Task<void>()>;

// The confirmation dialog (DialogsService) whose confirmed action is `action`; when that gives
// what failed, the failure dialog follows and `reload` runs under it. Completes once that load
// has ended, or once the first dialog was cancelled or everything went.
using DeactivateAndExitAction = std::function<Task<std::optional<std::string>>()>;
Task<void> AskDeactivateAndExit(DialogContext dialog, DeactivateAndExitAction action, CertificadosReload reload);

}  // namespace kelvaro::ui
