#pragma once
// What the tests of the real program under Xvfb share: the program started, its preferences
// file, programs of the machine started from the test (xdotool, import, a shell), its icon in the
// notification area and the icon's menu, and where screenshots go.

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/unique_handle.h"

namespace kelvaro::test {

// The program at this Unix path, started in its own folder; ended (exit code 1) when the guard
// goes while it still runs.
class RunningProgram {
 public:
  explicit RunningProgram(const char* unix_path);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  bool started() const { return static_cast<bool>(process_); }
  HANDLE handle() const { return process_.get(); }
  DWORD id() const { return id_; }

 private:
  UniqueKernelHandle process_;
  DWORD id_ = 0;
};

// %APPDATA%\Veltra\Kelvaro\preferences.json.
std::filesystem::path PreferencesFile();
// Runs a program of the machine, the first word its Windows path (Z:\usr\bin\xdotool ...).
// Wine starts it directly and does not wait for it: the caller waits for its effect.
void RunUnix(std::wstring command);
// The test data's screenshots folder, made when missing, and `name` in it.
std::wstring ScreenshotPath(const wchar_t* name);
// A click of this mouse button (1 left, 3 right) in the middle of the screen area.
void ClickAt(const RECT& area, int button);
// Where the program's icon is on the screen: Wine's notification area without a desktop is a
// small window of its own (the X11 driver's standalone tray), which draws each icon as a child
// window, left to right; the program's is the only one. Nothing while there is no icon.
std::optional<RECT> TrayIconArea();
// A right click on the icon, again every 3 s (the first may land before the icon listens), until
// the program's menu window is shown (at most 30 s); null when it never is.
HWND OpenTrayMenu(DWORD program);

// Starts a screenshot of the whole display, as a person sees it, into ScreenshotPath(name) (an
// earlier one is removed first); gives that path. WaitForScreenshot waits until it is written whole.
std::wstring StartScreenshotOfDisplay(const wchar_t* name);
bool WaitForScreenshot(const std::wstring& path);

}  // namespace kelvaro::test
