// The tray plug-in as the user-interface module uses it, in a main window of this process: its
// calls and their errors, its events from the notification messages the shell sends, and its
// context menu as Windows shows it, chosen from by a click.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/encoding.h"
#include "engine/engine_project.h"
#include "host/host_window.h"
#include "program_fixture.h"
#include "support/message_pump.h"
#include "support/screenshot.h"
#include "support/test_env.h"
#include "tray/tray_plugin.h"

namespace kelvaro {
namespace {

using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;

// Turns the icon's Unix path, known at build time, into its Windows path, then into UTF-8, the
// form every test here passes as iconPath.
std::string IconPath() { return WideToUtf8(test::WindowsPathOfUnix(KELVARO_PROGRAM_ICON)); }

// Each test gets a fresh main window running the test module's engine, plus a ModuleControl. The
// ModuleControl relays tray calls through the module over the engine's messenger and collects the
// tray events the module reports.
class TrayPluginTest : public ::testing::Test {
 protected:
  // Creation must succeed, and the window must become visible before any test starts. The wait
  // pumps this thread's messages, so whatever the host does before showing the window can run.
  void SetUp() override {
    host_ = std::make_unique<HostWindow>(engine::EngineProject(test::TestModuleDataFolder(), {}));
    ASSERT_TRUE(host_->Create(kMainWindowTitle, 10, 10, 550, 680));
    control_ = std::make_unique<test::ModuleControl>(host_->view_controller()->engine()->messenger());
    ASSERT_TRUE(test::PumpMessagesUntil([this] { return IsWindowVisible(host_->GetHandle()) != FALSE; }));
  }
  // The call is made only when the host and its view controller exist, so no tray icon is left
  // behind by a test that set up fully.
  void TearDown() override {
    if (host_ && host_->view_controller()) Tray("destroy");
  }

  // The answer of a tray call the module makes: "success <value>", "error <code>" or "not implemented".
  std::string Tray(const std::string& method, EncodableValue argument = {}) {
    // The answer map's "kind" tells which other key exists: "code" for errors, "value" for
    // success. A boolean value becomes "success true" or "success false", null becomes "success
    // null", and any other value only "success value". For example, a create with a missing icon
    // file returns "error ICON_LOAD_FAILED".
    const EncodableMap answer = control_->Relay(tray::kTrayChannel, method, std::move(argument));
    const std::string kind = *answer.at("kind").As<std::string>();
    if (kind == "error") return "error " + *answer.at("code").As<std::string>();
    if (kind != "success") return kind;
    const EncodableValue& value = answer.at("value");
    if (const bool* flag = value.As<bool>()) return *flag ? "success true" : "success false";
    return value.IsNull() ? "success null" : "success value";
  }

  // Members are destroyed in reverse order, so geometry_ outlives both the host window and
  // control_.
  test::ScopedWindowGeometry geometry_;
  std::unique_ptr<HostWindow> host_;
  // Built from host_'s engine messenger, so it is declared after host_ and destroyed before it.
  std::unique_ptr<test::ModuleControl> control_;
};

// The failures run first, while no icon or menu exists. Then come the successful calls and the
// window calls. Last, destroy returns to the no-icon state and may be repeated.
TEST_F(TrayPluginTest, CallsAnswerAsTheHeaderSays) {
  HWND window = host_->GetHandle();
  const EncodableMap create{{"id", "tray-1"}, {"iconPath", IconPath()}, {"tooltip", "Kelvaro"}};
  // No create has happened yet, so there is no icon to change.
  EXPECT_EQ(Tray("setIcon", EncodableMap{{"iconPath", IconPath()}}), "error NO_ICON");
  // The icon path is valid here, so the missing tooltip alone gives INVALID_ARGUMENT.
  EXPECT_EQ(Tray("create", EncodableMap{{"id", "tray-1"}, {"iconPath", IconPath()}}), "error INVALID_ARGUMENT");
  // All keys are present but the file does not exist, and this failure has its own code.
  EXPECT_EQ(Tray("create", EncodableMap{{"id", "tray-1"}, {"iconPath", "C:\\no\\such.ico"}, {"tooltip", "Kelvaro"}}),
            "error ICON_LOAD_FAILED");
  // No setContextMenu has happened, so there is no menu to show.
  EXPECT_EQ(Tray("popUpContextMenu"), "error NO_MENU");
  EXPECT_EQ(Tray("create", create), "success true");
  EXPECT_EQ(Tray("create", create), "success true") << "a second create replaces the icon";
  EXPECT_EQ(Tray("setIcon", EncodableMap{{"iconPath", IconPath()}}), "success true");
  // An item with neither a label nor a separator is refused, while an empty item list is accepted.
  EXPECT_EQ(Tray("setContextMenu", EncodableMap{{"items", EncodableList{EncodableMap{{"enabled", true}}}}}),
            "error INVALID_ARGUMENT");
  EXPECT_EQ(Tray("setContextMenu", EncodableMap{{"items", EncodableList{}}}), "success true");

  // The window calls answer null rather than a boolean.
  EXPECT_EQ(Tray("hideWindow"), "success null");
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_EQ(Tray("showWindow"), "success null");
  EXPECT_TRUE(IsWindowVisible(window));
  // Minimizing first shows that showWindow also restores an iconic window, not only a hidden one.
  ShowWindow(window, SW_MINIMIZE);
  EXPECT_EQ(Tray("showWindow"), "success null");
  EXPECT_FALSE(IsIconic(window));

  // After destroy, setIcon fails as it did before any create, and a second destroy still succeeds.
  EXPECT_EQ(Tray("destroy"), "success null");
  EXPECT_EQ(Tray("setIcon", EncodableMap{{"iconPath", IconPath()}}), "error NO_ICON");
  EXPECT_EQ(Tray("destroy"), "success null");
}

// The shell's version 4 notifications: lParam = the event and the icon's number, wParam = where.
TEST_F(TrayPluginTest, NotificationsBecomeClickAndRightClickEvents) {
  ASSERT_EQ(Tray("create", EncodableMap{{"id", "tray-7"}, {"iconPath", IconPath()}, {"tooltip", "Kelvaro"}}),
            "success true");
  // Registering by name returns the same message number the plug-in registered, so these posts
  // reach its handler.
  const UINT notify = RegisterWindowMessageW(tray::kTrayNotifyMessageName);
  struct Case {
    UINT event;
    UINT icon;
  };
  // Eight notifications go in and exactly three events must come out, in order, so the rest, among
  // them one carrying another icon's number, must be ignored.
  for (const Case& c : {Case{WM_LBUTTONDOWN, tray::kTrayIconId}, Case{WM_LBUTTONUP, tray::kTrayIconId},
                        Case{NIN_SELECT, tray::kTrayIconId}, Case{WM_RBUTTONUP, tray::kTrayIconId},
                        Case{WM_CONTEXTMENU, tray::kTrayIconId}, Case{WM_MOUSEMOVE, tray::kTrayIconId},
                        Case{NIN_KEYSELECT, tray::kTrayIconId}, Case{NIN_SELECT, tray::kTrayIconId + 1}}) {
    // Posted, not sent, so all eight wait in the queue and are handled in order by the pump below.
    PostMessageW(host_->GetHandle(), notify, MAKEWPARAM(600, 700), MAKELPARAM(c.event, c.icon));
  }
  // A fixed pump time rather than a wait for a count, so that any unwanted extra event has time to
  // appear and fail the comparison.
  test::PumpMessagesFor(100);
  const EncodableList events = control_->TrayEvents();
  const EncodableList expected{EncodableMap{{"event", "click"}, {"id", "tray-7"}},
                               EncodableMap{{"event", "right-click"}, {"id", "tray-7"}},
                               EncodableMap{{"event", "click"}, {"id", "tray-7"}}};
  EXPECT_EQ(events, expected);
}


// What the test reads back for one entry of the open menu: its text, and whether Windows marks it
// as a separator or grayed.
struct ShownItem {
  std::wstring text;
  bool separator = false;
  bool grayed = false;
};

// The context menu of the user interface, as Windows shows it: read from the menu window while
// it is open, photographed, and an entry chosen by a click of the pointer.
TEST_F(TrayPluginTest, TheContextMenuShowsTheModelAndReportsTheClickedItem) {
  ASSERT_EQ(Tray("create", EncodableMap{{"id", "tray-1"}, {"iconPath", IconPath()}, {"tooltip", "Kelvaro"}}),
            "success true");
  // The labels are UTF-8, and the checks compare them with the UTF-16 text the menu holds. The
  // first item is disabled and has no key, and the last contains an ampersand.
  const EncodableList items{
      EncodableMap{{"label", "\xE2\x97\x8F Conectado"}, {"enabled", false}},
      EncodableMap{{"separator", true}},
      EncodableMap{{"label", "Mostrar aplicaci\xC3\xB3n"}, {"key", "show_app"}},
      EncodableMap{{"label", "Ocultar aplicaci\xC3\xB3n"}, {"key", "hide_app"}},
      EncodableMap{{"separator", true}},
      EncodableMap{{"label", "Salir & cerrar"}, {"key", "quit"}},
  };
  ASSERT_EQ(Tray("setContextMenu", EncodableMap{{"items", items}}), "success true");
  SetCursorPos(700, 600);

  // shown and click_problem are written by the user thread and read only after join, which orders
  // those accesses.
  std::vector<ShownItem> shown;
  std::atomic<bool> clicked{false};
  std::string click_problem = "the menu did not open";
  // The menu call on this thread does not return while the menu is open, so reading and clicking
  // must happen on another thread.
  std::thread user([&] {
    HWND menu_window = nullptr;
    if (!test::WaitUntil([&] {
          // Windows gives its popup menu windows the class #32768.
          menu_window = FindWindowW(L"#32768", nullptr);
          return menu_window != nullptr && IsWindowVisible(menu_window);
        })) {
      return;
    }
    Sleep(200);  // drawn
    // MN_GETHMENU yields the menu that window shows, so the items are read as displayed rather
    // than as the model sent.
    auto menu = reinterpret_cast<HMENU>(SendMessageW(menu_window, MN_GETHMENU, 0, 0));
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
      wchar_t text[128] = L"";
      GetMenuStringW(menu, i, text, 128, MF_BYPOSITION);
      const UINT state = GetMenuState(menu, i, MF_BYPOSITION);
      shown.push_back({text, (state & MF_SEPARATOR) != 0, (state & MF_GRAYED) != 0});
    }
    const std::wstring shot = test::ScreenshotPath(L"tray-menu.png");
    if (!shot.empty()) test::SaveWindowPng(menu_window, shot);
    RECT item{};
    click_problem = "no rectangle for the item";
    // Position 3 is the fourth entry, the one with key hide_app, which the expected event reports
    // by index and key.
    if (GetMenuItemRect(nullptr, menu, 3, &item)) {
      // The click aims at the item's centre. For example, a rectangle spanning 100 to 300 across
      // and 40 to 60 down gives (200, 50).
      const int x = (item.left + item.right) / 2;
      const int y = (item.top + item.bottom) / 2;
      // A command outside the process moves the pointer and clicks after a pause, so the menu
      // receives real input. clicked only says that the command started.
      const std::wstring command = L"Z:\\usr\\bin\\xdotool mousemove " + std::to_wstring(x) + L" " + std::to_wstring(y) +
                                   L" sleep 0.2 click 1";
      clicked = test::StartDetached(command);
      // Set after the start attempt, this text is read only when clicked is false.
      click_problem = "xdotool could not be started";
    }
  });
  const std::string answer = Tray("popUpContextMenu");
  // Joined before any of the user thread's results are read.
  user.join();

  ASSERT_EQ(shown.size(), 6u);
  EXPECT_EQ(shown[0].text, L"\x25CF Conectado");
  EXPECT_TRUE(shown[0].grayed);
  EXPECT_TRUE(shown[1].separator);
  EXPECT_EQ(shown[2].text, L"Mostrar aplicaci\x00F3n");
  EXPECT_FALSE(shown[2].grayed);
  EXPECT_EQ(shown[3].text, L"Ocultar aplicaci\x00F3n");
  EXPECT_TRUE(shown[4].separator);
  EXPECT_EQ(shown[5].text, L"Salir && cerrar") << "an ampersand is shown, not taken as a mnemonic";
  ASSERT_TRUE(clicked) << click_problem;
  // The menu call answers true once an item was chosen, and the choice arrives as exactly one
  // event.
  EXPECT_EQ(answer, "success true");
  const EncodableList events = control_->TrayEvents();
  ASSERT_EQ(events.size(), 1u);
  // The event carries the chosen position, its key, and its label in UTF-8.
  EXPECT_EQ(events[0], (EncodableValue(EncodableMap{{"event", "menu-item"},
                                                    {"id", "tray-1"},
                                                    {"index", 3},
                                                    {"key", "hide_app"},
                                                    {"label", "Ocultar aplicaci\xC3\xB3n"}})));
}

}  // namespace
}  // namespace kelvaro
