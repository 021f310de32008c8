/*
 * Keeps this process's single-instance mutex handle and, for a later start, brings the first
 * instance's main window forward. Whether or not the window is found, the handle is closed at the
 * end.
 */
#include "host/single_instance.h"

#include "host/host_window.h"
#include "host/win32_window.h"

namespace kelvaro {

HANDLE g_single_instance_mutex = nullptr;

namespace {

void CloseMutexHandle() {
  if (g_single_instance_mutex != nullptr) {
    CloseHandle(g_single_instance_mutex);
    g_single_instance_mutex = nullptr;
  }
}

}  // namespace

void ActivateFirstInstance() {
  HWND window = FindWindowW(kMainWindowClassName, kMainWindowTitle);
  // Either title may be showing, depending on the user interface's language.
  if (window == nullptr) window = FindWindowW(kMainWindowClassName, kMainWindowTitleBasque);
  if (window == nullptr) {
    CloseMutexHandle();
    return;
  }
  if (!IsWindowVisible(window)) ShowWindow(window, SW_SHOW);
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  // Restoring only a minimized window leaves a maximized one maximized.
  if (GetWindowPlacement(window, &placement) && placement.showCmd == SW_SHOWMINIMIZED) {
    ShowWindow(window, SW_RESTORE);
  }
  // Windows lets only the foreground thread hand the foreground on: join its input for the call.
  const DWORD foreground_thread = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
  const DWORD this_thread = GetCurrentThreadId();
  // A zero thread id (no foreground window) or this thread already in front needs no attaching.
  if (foreground_thread != 0 && foreground_thread != this_thread) {
    AttachThreadInput(foreground_thread, this_thread, TRUE);
    BringWindowToTop(window);
    SetForegroundWindow(window);
    AttachThreadInput(foreground_thread, this_thread, FALSE);
  } else {
    BringWindowToTop(window);
    SetForegroundWindow(window);
  }
  // Resetting the global to null makes a second close do nothing.
  CloseMutexHandle();
}

}  // namespace kelvaro
