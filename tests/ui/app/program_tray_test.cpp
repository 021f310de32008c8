// The real program with the real module under Xvfb, as a person meets it on a first start after an
// installation in Basque: the tray icon in the notification area, its menu in Basque opened and
// chosen from with the pointer, and quitting from it.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "program_under_xvfb.h"
#include "support/process_windows.h"
#include "support/screenshot.h"
#include "support/test_env.h"

namespace kelvaro {
namespace {

using test::PreferencesFile;
using test::ClickAt;
using test::ScreenshotPath;

constexpr wchar_t kProgramKey[] = L"Software\\Veltra\\Kelvaro";

HWND VisibleWindowOf(DWORD process, const wchar_t* class_name) {
  return kelvaro::test::FindProcessWindow(process, class_name, /*visible_only=*/true);
}

BOOL CALLBACK DescribeWindow(HWND window, LPARAM data) {
  if (!IsWindowVisible(window)) return TRUE;
  wchar_t name[64] = L"";
  GetClassNameW(window, name, 64);
  RECT r{};
  GetWindowRect(window, &r);
  *reinterpret_cast<std::string*>(data) += WideToUtf8(name) + " (" + std::to_string(r.left) + "," + std::to_string(r.top) +
                                           " " + std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + "); ";
  return TRUE;
}

// The visible windows, for a failure's message.
std::string VisibleWindows() {
  std::string list;
  EnumWindows(&DescribeWindow, reinterpret_cast<LPARAM>(&list));
  return list;
}

TEST(ProgramTray, BasqueMenuAfterABasqueInstallationAndQuitFromIt) {
  std::error_code ignored;
  std::filesystem::remove(PreferencesFile(), ignored);
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kProgramKey, L"InstallerLanguage", REG_SZ, L"eu", 6), ERROR_SUCCESS);

  const test::RunningProgram program(KELVARO_PROGRAM);
  ASSERT_TRUE(program.started());
  struct ForgetTheInstallerLanguage {
    ~ForgetTheInstallerLanguage() { RegDeleteKeyValueW(HKEY_CURRENT_USER, kProgramKey, L"InstallerLanguage"); }
  } forget;

  HWND main_window = nullptr;
  ASSERT_TRUE(test::WaitUntil([&] { return (main_window = VisibleWindowOf(program.id(), nullptr)) != nullptr; }, 60000));
  ASSERT_TRUE(test::WaitUntil([&] { return test::TrayIconArea().has_value(); }, 30000))
      << "no icon in the notification area; windows: " << VisibleWindows();
  // The installer's language is stored once read, and the value is gone.
  ASSERT_TRUE(test::WaitUntil([] { return test::ReadFileBytes(PreferencesFile().wstring()).find("\"eu\"") != std::string::npos; }, 30000));
  EXPECT_NE(RegGetValueW(HKEY_CURRENT_USER, kProgramKey, L"InstallerLanguage", RRF_RT_ANY, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);

  // A right click on the icon opens the menu, in Basque.
  HWND menu = test::OpenTrayMenu(program.id());
  ASSERT_NE(menu, nullptr) << "the menu did not open";
  Sleep(300);  // drawn
  // The whole screen as well, icon and menu together.
  const std::wstring screen = test::StartScreenshotOfDisplay(L"tray-menu-basque-screen.png");
  ASSERT_TRUE(test::SaveWindowPng(menu, ScreenshotPath(L"tray-menu-basque.png")));

  // "Irten", the last entry, ends the program after clearing its sessions and removing the icon.
  RECT menu_area{};
  GetWindowRect(menu, &menu_area);
  const RECT quit{menu_area.left + 10, menu_area.bottom - 22, menu_area.right - 10, menu_area.bottom - 6};
  EXPECT_TRUE(test::WaitForScreenshot(screen));
  ClickAt(quit, 1);
  ASSERT_EQ(WaitForSingleObject(program.handle(), 30000), WAIT_OBJECT_0) << "the program did not end";
  DWORD exit_code = 99;
  GetExitCodeProcess(program.handle(), &exit_code);
  EXPECT_EQ(exit_code, 0u);
  const std::string log = test::ReadFileBytes(test::LogFilePath());
  EXPECT_NE(log.find("Method called: clearOAuthSession"), std::string::npos);
  EXPECT_FALSE(test::TrayIconArea().has_value()) << "the icon is gone";
}

}  // namespace
}  // namespace kelvaro
