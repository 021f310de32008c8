/*
 * Starts the program under test and drives the machine's X11 tools from inside Wine.
 * RunningProgram launches the executable in its own folder and terminates it on destruction if it
 * is still running. RunUnix launches xdotool or import without waiting, and ClickAt turns a screen
 * rectangle into an xdotool command. TrayIconArea takes the first visible child of the X11
 * driver's standalone tray window as the icon; OpenTrayMenu waits for that icon, then right-clicks
 * it repeatedly until the program shows a window of class #32768. StartScreenshotOfDisplay only
 * starts a capture, so WaitForScreenshot must follow before the file is read.
 */
#include "program_under_xvfb.h"

#include <windows.h>

#include "core/encoding.h"
#include "support/process_windows.h"
#include "support/test_env.h"

namespace kelvaro::test {

RunningProgram::RunningProgram(const char* unix_path) {
  const std::filesystem::path program = std::filesystem::path(WindowsPathOfUnix(unix_path));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  // The quoted path doubles as the command line, so the program's first argument is its own path
  // even when that path contains spaces.
  std::wstring command = L"\"" + program.wstring() + L"\"";
  // The working directory is the program's folder, so relative paths it opens resolve beside it;
  // on failure the guard stays empty and started() gives false.
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      program.parent_path().c_str(), &startup, &info)) {
    return;
  }
  // Only the process handle is kept; the thread handle is closed at once so it is not leaked.
  CloseHandle(info.hThread);
  process_.reset(info.hProcess);
  id_ = info.dwProcessId;
}

RunningProgram::~RunningProgram() {
  // A zero-timeout wait only tests whether the process has already ended; only a still-running
  // program is terminated, with exit code 1.
  if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) TerminateProcess(process_.get(), 1);
}

std::filesystem::path PreferencesFile() {
  wchar_t appdata[MAX_PATH] = L"";
  GetEnvironmentVariableW(L"APPDATA", appdata, MAX_PATH);
  return std::filesystem::path(appdata) / L"Veltra" / L"Kelvaro" / L"preferences.json";
}

void RunUnix(std::wstring command) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  // With no application name, CreateProcessW takes the first word of the command as the program;
  // both handles are closed at once because nothing waits for the child.
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                     &info)) {
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
}

namespace {

BOOL CALLBACK FirstVisibleChild(HWND child, LPARAM data) {
  if (!IsWindowVisible(child)) return TRUE;
  *reinterpret_cast<HWND*>(data) = child;
  // Returning FALSE stops the enumeration, so only the first visible child is written out.
  return FALSE;
}

}  // namespace

std::optional<RECT> TrayIconArea() {
  HWND tray = FindWindowW(L"__winex11_standalone_tray", nullptr);
  if (tray == nullptr || !IsWindowVisible(tray)) return std::nullopt;
  HWND icon = nullptr;
  EnumChildWindows(tray, &FirstVisibleChild, reinterpret_cast<LPARAM>(&icon));
  if (icon == nullptr) return std::nullopt;
  RECT area{};
  GetWindowRect(icon, &area);
  return area;
}

void ClickAt(const RECT& area, int button) {
  // Integer midpoint: an area from (100,200) to (124,224) is clicked at (112,212).
  const int x = (area.left + area.right) / 2, y = (area.top + area.bottom) / 2;
  // xdotool pauses 0.2 s between moving and clicking, so the click lands where the pointer has
  // already arrived.
  RunUnix(L"Z:\\usr\\bin\\xdotool mousemove " + std::to_wstring(x) + L" " + std::to_wstring(y) + L" sleep 0.2 click " +
          std::to_wstring(button));
}

HWND OpenTrayMenu(DWORD program) {
  std::optional<RECT> icon;
  if (!WaitUntil([&] { return (icon = TrayIconArea()).has_value(); }, 30000)) return nullptr;
  HWND menu = nullptr;
  int tries = 0;
  WaitUntil([&] {
    if ((menu = FindProcessWindow(program, L"#32768", /*visible_only=*/true)) != nullptr) return true;
    // Because tries starts at 0, the first check clicks at once; after that, a click goes out only
    // on every 300th check.
    if (tries++ % 300 == 0) ClickAt(*icon, 3);
    return false;
  }, 30000);
  return menu;
}

std::wstring ScreenshotPath(const wchar_t* name) {
  const std::string data = EnvVar("KELVARO_TEST_DATA");
  const std::filesystem::path folder = std::filesystem::path(WindowsPathOfUnix(data)) / L"screenshots";
  std::filesystem::create_directories(folder);
  return (folder / name).wstring();
}

std::wstring StartScreenshotOfDisplay(const wchar_t* name) {
  const std::wstring path = ScreenshotPath(name);
  std::error_code ignored;
  // Removing an earlier capture first lets WaitForScreenshot recognise the new one by its
  // existence alone.
  std::filesystem::remove(path, ignored);
  // import takes a Unix path.
  RunUnix(L"Z:\\usr\\bin\\import -window root " + Utf8ToWide(EnvVar("KELVARO_TEST_DATA")) + L"/screenshots/" + name);
  return path;
}

bool WaitForScreenshot(const std::wstring& path) {
  if (!WaitUntil([&] { return FileExists(path); }, 15000)) return false;
  Sleep(500);  // written whole
  return true;
}

}  // namespace kelvaro::test
