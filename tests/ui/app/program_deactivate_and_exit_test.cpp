// The real program with the real module under Xvfb, a citizen profile linked in the prefix's
// stores, and the personal certificate store refusing for real: "deactivate and exit" in the
// footer, clicked and confirmed with the pointer as a person does, keeps the program running and
// a dialog says so. The tokens went, so under the dialog the screen loads and shows the session
// ended, and the tray icon's menu says disconnected. Once the store opens again, the same clicks
// end the program with exit code 0 and nothing left behind.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "linked_profile.h"
#include "program_under_xvfb.h"
#include "support/log_lines.h"
#include "support/process_windows.h"
#include "support/screenshot.h"
#include "support/test_env.h"

namespace kelvaro {
namespace {

using test::RunUnix;

// The state query's line when it finds the citizen's session unable to sign.
constexpr char kCitizenEnded[] = "Returning ciudadano info from SecureStorage (cert not in Windows store, session: INACTIVE)";

// The footer's "deactivate and exit" at the window's bottom right, then, in the centred
// confirmation, its confirm button (at the right of the centre, below the message).
void ClickDeactivateAndExitThenConfirm() {
  RunUnix(LR"(Z:\bin\sh -c "main=$(xdotool search --onlyvisible --name '^(Kelvaro|Kelvarua)$' | head -1);)"
          LR"( eval $(xdotool getwindowgeometry --shell $main);)"
          LR"( xdotool mousemove --window $main $((WIDTH - 80)) $((HEIGHT - 24)) click 1 sleep 1.5)"
          LR"( mousemove --window $main $((WIDTH / 2 + 40)) $((HEIGHT / 2 + 65)) click 1")");
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The whole screen, as a person sees it.
void Screenshot(const wchar_t* name) {
  EXPECT_TRUE(test::WaitForScreenshot(test::StartScreenshotOfDisplay(name))) << "no screenshot";
}

TEST(ProgramDeactivateAndExit, RefusedByTheStoreTheProgramStaysAndATryAfterEndsIt) {
  std::error_code ignored;
  std::filesystem::remove(test::PreferencesFile(), ignored);
  ui::test::LinkedCitizen citizen;
  const test::LogCursor log;
  const test::RunningProgram program(KELVARO_PROGRAM);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(test::WaitUntil([&] { return test::FindProcessWindow(program.id(), nullptr, true) != nullptr; }, 60000));
  // The first load has found the linked certificate; the window takes its height without the banner.
  ASSERT_TRUE(test::WaitUntil([&] { return log.Contains("Found ciudadano certificate: "); }, 30000)) << log.Text();
  Sleep(3000);

  {
    const auto refused = ui::test::LinkedCitizen::RefuseMyStore();
    ASSERT_TRUE(refused.ok());
    const test::LogCursor tried;
    ClickDeactivateAndExitThenConfirm();
    // Both profiles' deactivations are tried and refused.
    EXPECT_TRUE(test::WaitUntil([&] { return Count(tried.Text(), "Error deactivating certificate: ") == 2; }, 30000))
        << tried.Text();
    // Then the screen's load, which finds the session ended.
    const std::string refused_at = "Error deactivating certificate: ";
    EXPECT_TRUE(test::WaitUntil([&] {
      const std::string text = tried.Text();
      const std::size_t last = text.rfind(refused_at);
      return last != std::string::npos && text.find(kCitizenEnded, last) != std::string::npos;
    }, 30000)) << tried.Text();
    Sleep(2000);  // the failure dialog drawn
    Screenshot(L"program-deactivate-and-exit-refused.png");
    EXPECT_EQ(WaitForSingleObject(program.handle(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the program ended";
    EXPECT_FALSE(tried.Contains("Method called: clearOAuthSession"));
  }
  EXPECT_TRUE(citizen.CertificateInstalled());

  // The dialog's one button with the keyboard, then the same clicks with the store open.
  RunUnix(L"Z:\\usr\\bin\\xdotool key Tab sleep 0.3 key Return");
  Sleep(1500);
  Screenshot(L"program-deactivate-and-exit-dialog-accepted.png");
  // The tray icon's menu, for a person to see that it says what the card says (Wine gives no
  // other process the menu's entries).
  HWND menu = test::OpenTrayMenu(program.id());
  ASSERT_NE(menu, nullptr) << "the tray menu did not open";
  Sleep(300);  // drawn
  EXPECT_TRUE(test::SaveWindowPng(menu, test::ScreenshotPath(L"program-deactivate-and-exit-refused-tray.png")));
  RunUnix(L"Z:\\usr\\bin\\xdotool key Escape");
  EXPECT_TRUE(test::WaitUntil([&] { return test::FindProcessWindow(program.id(), L"#32768", true) == nullptr; }, 10000));
  ClickDeactivateAndExitThenConfirm();
  ASSERT_EQ(WaitForSingleObject(program.handle(), 30000), static_cast<DWORD>(WAIT_OBJECT_0)) << "the program did not end";
  DWORD exit_code = 99;
  GetExitCodeProcess(program.handle(), &exit_code);
  EXPECT_EQ(exit_code, 0u);
  EXPECT_FALSE(citizen.CertificateInstalled());
}

}  // namespace
}  // namespace kelvaro
