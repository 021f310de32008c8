// The window's sections as the user interface switches them, through the real channel on a real
// top-level window under Xvfb: the size applied, the size remembered for the section being
// left, the work area and the minimum, a maximised window, sizes no window can have, a corrupt
// remembered size, and sizes rounded to the pixel at 125 %.
// Rows that need a work area of another height run in a child process on an X screen of that
// size (tests/host/run-on-screen), since Wine's work area is its screen; the row at 125 % runs
// in a child started at 120 dpi in a prefix of its own, since a process takes its DPI at its start.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "channel_harness.h"
#include "core/encoding.h"
#include "engine/encodable_value.h"
#include "host/native_bridge_handler.h"
#include "host/window_geometry.h"
#include "support/child_at_dpi.h"
#include "support/log_lines.h"
#include "support/test_env.h"
#include "support/unix_script.h"
#include "test_host.h"

namespace kelvaro {
namespace {

using engine::EncodableMap;
using engine::EncodableValue;

constexpr wchar_t kWindowKey[] = L"Software\\Veltra\\Kelvaro\\Window";

SIZE WindowSize(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

// A fresh start: nothing remembered, the process's section as at start-up, the window shown
// at 550 by 680 and not maximised.
struct Sections {
  Sections() {
    RegDeleteTreeW(HKEY_CURRENT_USER, kWindowKey);
    SetCurrentSection(550, 680);
    ShowWindow(host.MainWindowHandle(), SW_SHOWNOACTIVATE);
    SetWindowPos(host.MainWindowHandle(), nullptr, 10, 10, 550, 680, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ~Sections() { RegDeleteTreeW(HKEY_CURRENT_USER, kWindowKey); }

  bool Switch(const char* method, EncodableMap argument) {
    const auto answer = bridge.Call(method, std::move(argument));
    return answer.IsSuccess() && answer.value == EncodableValue(true);
  }

  test::TestHost host;
  test::ChannelHarness bridge{kNativeBridgeChannel, MakeNativeBridgeHandler(host)};
};

// One row in a child process on a screen of its own: the window's size after the call, or
// nothing when the child could not run.
std::optional<SIZE> SizeOnOwnScreen(const std::string& screen, const std::string& row) {
  const std::string data = test::EnvVar("KELVARO_TEST_DATA");
  if (data.empty()) return std::nullopt;
  const std::string result = data + "/window-section-" + row + ".txt";
  const std::wstring result_path = test::WindowsPathOfUnix(result);
  DeleteFileW(result_path.c_str());
  const std::string prefix = data + "/wineprefix-screens";
  const std::string done = data + "/window-section-" + row + ".done";
  const std::wstring arguments = Utf8ToWide(screen + " " + prefix + " " + done + " ") + L"\"" + test::SelfPath() +
                                 L"\" --gtest_also_run_disabled_tests --gtest_filter=WindowSectionOnItsScreen.DISABLED_Row";
  const std::wstring environment =
      L"KELVARO_SECTION_ROW=" + Utf8ToWide(row) + L"\nKELVARO_SECTION_RESULT=" + result_path;
  // The first row makes the prefix, which takes a while on a loaded machine.
  const auto exit_code =
      test::RunScriptUntilDone("tests/host/run-on-screen", arguments, done, environment, prefix + ".log", 240000);
  if (!exit_code) return std::nullopt;
  if (*exit_code != 0) {
    ADD_FAILURE() << "the child ended with " << *exit_code << "; see " << prefix << ".log";
    return std::nullopt;
  }
  std::ifstream in(WideToUtf8(result_path));
  SIZE size{};
  if (!(in >> size.cx >> size.cy)) {
    ADD_FAILURE() << "no size in " << result;
    return std::nullopt;
  }
  return size;
}

// One row in a child process that starts at `dpi` in the display-scale prefix: the numbers the
// child wrote, or nothing when it could not run.
std::optional<std::vector<long>> NumbersAtDpi(DWORD dpi, const std::string& row) {
  return test::NumbersFromSelfAtDpi(dpi, L"WindowSectionOnItsScreen.DISABLED_Row", L"KELVARO_SECTION_RESULT",
                                    L"KELVARO_SECTION_ROW=" + Utf8ToWide(row));
}

TEST(WindowSectionsTest, SectionsAsTheUserInterfaceSwitchesThem) {
  // 550 by 500 at 100 %, with nothing remembered for it, or a corrupt remembered width (it reads
  // as negative), which counts as nothing remembered.
  for (const bool corrupt : {false, true}) {
    SCOPED_TRACE(corrupt ? "a corrupt remembered size" : "nothing remembered");
    Sections s;
    if (corrupt) {
      const std::wstring key = SectionKeyPath(550, 500);
      const DWORD width = 0xFFFFFFFF;
      const DWORD height = 570;
      ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"Width", REG_DWORD, &width, sizeof width),
                ERROR_SUCCESS);
      ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"Height", REG_DWORD, &height, sizeof height),
                ERROR_SUCCESS);
    }
    const test::LogCursor log;
    ASSERT_TRUE(s.Switch("setWindowHeight", {{"showBanner", false}}));
    const SIZE size = WindowSize(s.host.MainWindowHandle());
    EXPECT_EQ(size.cx, 550);
    EXPECT_EQ(size.cy, 500);
    EXPECT_TRUE(log.Contains("Section 550x500 -> applied 550x500 (logical 550x500, default, sf=1.000000)"))
        << log.Text();
  }
  {
    SCOPED_TRACE("a section's size is remembered when leaving it and used when coming back");
    Sections s;
    ASSERT_TRUE(s.Switch("setWindowHeight", {{"showBanner", false}}));
    // The user drags the window larger.
    SetWindowPos(s.host.MainWindowHandle(), nullptr, 0, 0, 610, 570, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(s.Switch("setWindowHeight", {{"showBanner", true}}));
    EXPECT_EQ(WindowSize(s.host.MainWindowHandle()).cy, 680);
    EXPECT_EQ(ReadSectionSize(550, 500), SectionSize(610, 570));
    EXPECT_EQ(ReadLastActiveSection(), SectionSize(550, 680));
    const test::LogCursor log;
    ASSERT_TRUE(s.Switch("setWindowHeight", {{"showBanner", false}}));
    const SIZE size = WindowSize(s.host.MainWindowHandle());
    EXPECT_EQ(size.cx, 610);
    EXPECT_EQ(size.cy, 570);
    EXPECT_TRUE(log.Contains("Section 550x500 -> applied 610x570 (logical 610x570, override, sf=1.000000)"));
  }
  {
    SCOPED_TRACE("at 125 % sizes are rounded to the pixel, and a size the user gave survives leaving its section");
    const auto numbers = NumbersAtDpi(120, "round-trip-at-125");
    ASSERT_TRUE(numbers);
    ASSERT_EQ(numbers->size(), 4u);
    EXPECT_EQ((*numbers)[0], 120) << "the child's DPI";
    EXPECT_EQ((*numbers)[1], 688) << "550 * 1.25 = 687.5";
    EXPECT_NE((*numbers)[2] % 5, 0) << "a width that is no whole number of logical pixels";
    EXPECT_EQ((*numbers)[3], (*numbers)[2]) << "the width given before leaving the section";
  }
  {
    SCOPED_TRACE("maximised: only the section changes");
    Sections s;
    ShowWindow(s.host.MainWindowHandle(), SW_MAXIMIZE);
    ASSERT_TRUE(IsZoomed(s.host.MainWindowHandle()));
    const SIZE before = WindowSize(s.host.MainWindowHandle());
    const test::LogCursor log;
    ASSERT_TRUE(s.Switch("setWindowSize", {{"width", 550.0}, {"height", 900.0}}));
    const SIZE after = WindowSize(s.host.MainWindowHandle());
    EXPECT_EQ(after.cx, before.cx);
    EXPECT_EQ(after.cy, before.cy);
    EXPECT_TRUE(log.Contains("Window maximized: section updated to 550x900 (no resize)"));
    std::int32_t w = 0, h = 0;
    CurrentSection(&w, &h);
    EXPECT_EQ(SectionSize(w, h), SectionSize(550, 900));
    EXPECT_EQ(ReadLastActiveSection(), SectionSize(550, 900));
    EXPECT_FALSE(ReadSectionSize(550, 680)) << "nothing remembered for the section left";
  }
  {
    SCOPED_TRACE("sizes no window can have are refused and change nothing");
    Sections s;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const EncodableMap refused[] = {{{"width", nan}, {"height", 900.0}}, {{"width", 550.0}, {"height", inf}},
                                    {{"width", 550.0}, {"height", -inf}}, {{"width", 1e12}, {"height", 900.0}},
                                    {{"width", 550}, {"height", 40000}},  {{"width", -5}, {"height", 900}}};
    for (const auto& argument : refused) {
      const auto answer = s.bridge.Call("setWindowSize", argument);
      ASSERT_TRUE(answer.IsError());
      EXPECT_EQ(answer.code, "INVALID_VALUE");
      EXPECT_TRUE(answer.details.IsNull());
    }
    EXPECT_EQ(WindowSize(s.host.MainWindowHandle()).cy, 680);
    EXPECT_FALSE(ReadLastActiveSection());
    // The other argument errors, and a number of another kind, which counts as 0 (the minimum).
    const auto missing = s.bridge.Call("setWindowSize", EncodableMap{{"width", 550.0}});
    EXPECT_EQ(missing.code, "MISSING_ARG");
    EXPECT_EQ(missing.message, "Missing width or height argument");
    EXPECT_EQ(s.bridge.Call("setWindowHeight", EncodableMap{}).message, "Missing showBanner argument");
    EXPECT_EQ(s.bridge.Call("setWindowHeight", EncodableMap{{"showBanner", 1}}).code, "INVALID_TYPE");
    EXPECT_EQ(s.bridge.Call("setWindowSize").code, "INVALID_ARGS");
    ASSERT_TRUE(s.Switch("setWindowSize", {{"width", std::int64_t{550}}, {"height", 600}}));
    EXPECT_EQ(WindowSize(s.host.MainWindowHandle()).cx, 400);
  }
  // Work areas of other heights: 550 by 900 is limited to the work area less 40 pixels, and the
  // minimum height wins over a work area less 40 smaller than it (480 on a 520 high screen; the
  // system itself keeps a window within its screen and frame).
  const struct {
    const char* screen;
    const char* row;
    SIZE expected;
  } screens[] = {{"1280x900", "size-550x900", {550, 860}},
                 {"1920x1080", "size-550x900", {550, 900}},
                 {"1280x520", "banner-hidden", {550, 500}}};
  for (const auto& c : screens) {
    SCOPED_TRACE(std::string(c.screen) + " " + c.row);
    const std::optional<SIZE> size = SizeOnOwnScreen(c.screen, c.row);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->cx, c.expected.cx);
    EXPECT_EQ(size->cy, c.expected.cy);
  }
}

// The child's part of a row on a screen of its own: the call, then the window's size into the
// result file.
TEST(WindowSectionOnItsScreen, DISABLED_Row) {
  const std::string row = test::EnvVar("KELVARO_SECTION_ROW");
  if (row == "round-trip-at-125") {
    // The program's windows are per-monitor aware, and so is the window made here.
    SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    Sections s;
    const HWND window = s.host.MainWindowHandle();
    std::ofstream out(test::EnvVar("KELVARO_SECTION_RESULT"));
    out << GetDpiForWindow(window) << "\n";
    ASSERT_TRUE(s.Switch("setWindowSize", {{"width", 550.0}, {"height", 900.0}}));
    out << WindowSize(window).cx << "\n";
    // The user drags the window to a width that is no whole number of logical pixels (691 / 1.25
    // is 552.8), leaves the section and comes back.
    SetWindowPos(window, nullptr, 0, 0, 691, 700, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    out << WindowSize(window).cx << "\n";
    ASSERT_TRUE(s.Switch("setWindowHeight", {{"showBanner", true}}));
    ASSERT_TRUE(s.Switch("setWindowSize", {{"width", 550.0}, {"height", 900.0}}));
    out << WindowSize(window).cx << "\n";
    return;
  }
  Sections s;
  if (row == "size-550x900") {
    ASSERT_TRUE(s.Switch("setWindowSize", {{"width", 550.0}, {"height", 900.0}}));
  } else {
    ASSERT_EQ(row, "banner-hidden");
    ASSERT_TRUE(s.Switch("setWindowHeight", {{"showBanner", false}}));
  }
  const SIZE size = WindowSize(s.host.MainWindowHandle());
  std::ofstream out(test::EnvVar("KELVARO_SECTION_RESULT"));
  out << size.cx << " " << size.cy << "\n";
}

}  // namespace
}  // namespace kelvaro
