// The real program with the real module under Xvfb, in the window a person gets on a small
// screen: the first start with the welcome banner, in a window the user once made 550 by 500
// (the size the program remembers for that section). The footer is cut off below the window's
// edge until the wheel, or the scroll bar's thumb dragged down, scrolls it into view; its
// "Ajustes" then opens the settings page.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "program_under_xvfb.h"
#include "support/log_lines.h"
#include "support/process_windows.h"
#include "support/screenshot.h"
#include "support/test_env.h"

namespace kelvaro {
namespace {

using test::RunUnix;

constexpr wchar_t kWindowKey[] = L"Software\\Veltra\\Kelvaro\\Window";

// The main window's remembered geometry: the banner's section (550 by 680) made 550 by 500 by
// the user, until the guard goes.
class RememberedSmallWindow {
 public:
  RememberedSmallWindow() {
    Forget();
    const DWORD width = 550, height = 500;
    const wchar_t* section = L"Software\\Veltra\\Kelvaro\\Window\\Sections\\550x680";
    ok_ = RegSetKeyValueW(HKEY_CURRENT_USER, section, L"Width", REG_DWORD, &width, sizeof width) == ERROR_SUCCESS &&
          RegSetKeyValueW(HKEY_CURRENT_USER, section, L"Height", REG_DWORD, &height, sizeof height) == ERROR_SUCCESS;
  }
  ~RememberedSmallWindow() { Forget(); }
  bool ok() const { return ok_; }

 private:
  static void Forget() { RegDeleteTreeW(HKEY_CURRENT_USER, kWindowKey); }
  bool ok_ = false;
};

// xdotool in the main window: `what` runs after the window's geometry is read into WIDTH and HEIGHT.
void InMainWindow(const std::wstring& what) {
  RunUnix(LR"(Z:\bin\sh -c "main=$(xdotool search --onlyvisible --name '^Kelvaro$' | head -1);)"
          LR"( eval $(xdotool getwindowgeometry --shell $main); )" + what + L"\"");
  Sleep(2000);  // done and drawn
}

// What the window shows, with the pointer resting on the scroll bar's bottom end (where nothing
// reacts to it), as a PNG in the screenshots folder; gives its bytes.
std::string WindowShot(HWND window, const wchar_t* name) {
  InMainWindow(L"xdotool mousemove --window $main $((WIDTH - 4)) $((HEIGHT - 4))");
  const std::wstring path = test::ScreenshotPath(name);
  EXPECT_TRUE(test::SaveWindowPng(window, path)) << "no screenshot";
  return test::ReadFileBytes(path);
}

TEST(ProgramSmallWindow, TheWheelOrTheScrollBarBringsTheFooterIntoViewAndItsSettingsButtonOpensTheSettingsPage) {
  std::error_code ignored;
  std::filesystem::remove(test::PreferencesFile(), ignored);  // a first start: the banner shows
  const RememberedSmallWindow remembered;
  ASSERT_TRUE(remembered.ok());
  const test::LogCursor log;
  const test::RunningProgram program(KELVARO_PROGRAM);
  ASSERT_TRUE(program.started());
  HWND main_window = nullptr;
  ASSERT_TRUE(test::WaitUntil([&] { return (main_window = test::FindProcessWindow(program.id(), nullptr, true)) != nullptr; },
                              60000));
  // The first load asks for the banner's height, which takes the size the user gave it.
  ASSERT_TRUE(test::WaitUntil([&] { return log.Contains("Section 550x680 -> applied"); }, 30000)) << log.Text();
  EXPECT_TRUE(log.Contains("(logical 550x500, override")) << log.Text();
  Sleep(2000);  // drawn
  const std::string cut = WindowShot(main_window, L"program-small-window-1-footer-cut.png");

  // The wheel over the cards, ten notches down: more than the footer's distance.
  InMainWindow(L"xdotool mousemove --window $main $((WIDTH / 2)) $((HEIGHT / 2)) click --repeat 10 --delay 50 5");
  const std::string wheeled = WindowShot(main_window, L"program-small-window-2-footer-shown-by-the-wheel.png");
  EXPECT_TRUE(wheeled != cut) << "the wheel did not scroll";
  // Back up, then the scroll bar's thumb dragged from the top to the bottom: the same end.
  InMainWindow(L"xdotool mousemove --window $main $((WIDTH / 2)) $((HEIGHT / 2)) click --repeat 10 --delay 50 4");
  EXPECT_TRUE(WindowShot(main_window, L"program-small-window-3-back-up.png") == cut) << "the wheel did not scroll back";
  InMainWindow(L"xdotool mousemove --window $main $((WIDTH - 5)) 30 mousedown 1 sleep 0.3"
               L" mousemove --window $main $((WIDTH - 5)) $((HEIGHT - 2)) sleep 0.3 mouseup 1");
  EXPECT_TRUE(WindowShot(main_window, L"program-small-window-4-footer-shown-by-the-bar.png") == wheeled)
      << "dragging the scroll bar did not bring the footer into view";

  // "Ajustes", at the footer's left, now at the bottom of the window.
  const test::LogCursor opened;
  InMainWindow(L"xdotool mousemove --window $main 60 $((HEIGHT - 24)) click 1");
  EXPECT_TRUE(test::WaitUntil([&] { return opened.Contains("Method called: setWindowSize"); }, 30000))
      << "the settings page did not open: " << opened.Text();
  Sleep(2000);
  WindowShot(main_window, L"program-small-window-5-settings.png");
}

}  // namespace
}  // namespace kelvaro
