// The main window's remembered geometry with the real Kelvaro.exe, at several DPI settings of the
// prefix: the size it opens with, what the user's resizing, maximising and minimising store,
// the minimum size, and a size that survives a restart at 125 %.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "program_fixture.h"
#include "support/test_env.h"

namespace kelvaro {
namespace {

using test::ProgramProcess;

bool WaitVisible(HWND window) {
  return test::WaitUntil([window] { return IsWindowVisible(window) != FALSE; }, 30000);
}

// The prefix's DPI for the programs started from now on.
class ScopedDpi {
 public:
  explicit ScopedDpi(DWORD dpi) { Set(dpi); }
  ~ScopedDpi() { Set(96); }
  static void Set(DWORD dpi) {
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels", REG_DWORD, &dpi, sizeof(dpi));
  }
};

struct Shown {
  RECT rect{};
  bool zoomed = false;
};

class GeometryTest : public ::testing::Test {
 protected:
  // Starts the program at the DPI and waits for its window to be shown.
  HWND Start(DWORD dpi) {
    ScopedDpi::Set(dpi);
    program_ = std::make_unique<ProgramProcess>();
    EXPECT_TRUE(program_->Start());
    HWND window = program_->MainWindow();
    EXPECT_TRUE(window != nullptr && WaitVisible(window));
    ScopedDpi::Set(96);
    return window;
  }
  static RECT Rect(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
  }
  static int Width(const RECT& r) { return r.right - r.left; }
  static int Height(const RECT& r) { return r.bottom - r.top; }
  static RECT WorkArea() {
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    return area;
  }
  // Waits for the section's stored size; the time from `since` until it was seen.
  std::optional<ULONGLONG> WaitForSectionSize(const std::wstring& section, DWORD width, DWORD height,
                                              ULONGLONG since) {
    if (!test::WaitUntil([&] {
          return geometry_.GetDword(L"Sections\\" + section, L"Width") == width &&
                 geometry_.GetDword(L"Sections\\" + section, L"Height") == height;
        })) {
      return std::nullopt;
    }
    return GetTickCount64() - since;
  }

  void SetUp() override {
    // The program's windows are per-monitor aware: read their rectangles in physical pixels.
    SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  }

  test::ScopedWindowGeometry geometry_;
  ScopedDpi restore_{96};
  std::unique_ptr<ProgramProcess> program_;
};

// What the window opens with: the first start at 96 and 144 DPI, a stored section size, the
// work-area limit, a stored zero and corrupt stored values (the registry holds logical pixels).
TEST_F(GeometryTest, TheWindowOpensAtTheRememberedSizeScaledForTheDpi) {
  const int limit = Height(WorkArea()) - 40;
  struct Case {
    const char* name;
    DWORD dpi;
    std::map<std::wstring, std::map<std::wstring, DWORD>> stored;
    RECT expected;  // left, top, width, height
  };
  const Case cases[] = {
      {"nothing stored at 96 DPI", 96, {}, {10, 10, 550, 680}},
      {"nothing stored at 144 DPI", 144, {}, {15, 15, 825, std::min(1020, limit)}},
      {"a stored section size", 96,
       {{L"", {{L"LastActiveW", 550}, {L"LastActiveH", 900}}}, {L"Sections\\550x900", {{L"Width", 600}, {L"Height", 950}}}},
       {10, 10, 600, std::min(950, limit)}},
      {"a section taller than the work area", 96, {{L"", {{L"LastActiveW", 550}, {L"LastActiveH", 1400}}}},
       {10, 10, 550, limit}},
      {"a stored zero ignores the section entry", 96,
       {{L"", {{L"LastActiveW", 550}, {L"LastActiveH", 900}}}, {L"Sections\\550x900", {{L"Width", 0}, {L"Height", 950}}}},
       {10, 10, 550, std::min(900, limit)}},
      // Corrupt values (one reads as negative, one is larger than any window) count as absent.
      {"a corrupt section size ignores the section entry", 96,
       {{L"", {{L"LastActiveW", 550}, {L"LastActiveH", 900}}},
        {L"Sections\\550x900", {{L"Width", 0xFFFFFFF0u}, {L"Height", 950}}}},
       {10, 10, 550, std::min(900, limit)}},
      {"a corrupt last section is no section", 96, {{L"", {{L"LastActiveW", 550}, {L"LastActiveH", 40000}}}},
       {10, 10, 550, std::min(680, limit)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScopedWindowGeometry clean;
    for (const auto& [key, values] : c.stored) {
      for (const auto& [name, value] : values) geometry_.SetDword(key, name.c_str(), value);
    }
    const RECT rect = Rect(Start(c.dpi));
    EXPECT_EQ(rect.left, c.expected.left);
    EXPECT_EQ(rect.top, c.expected.top);
    EXPECT_EQ(Width(rect), c.expected.right);
    EXPECT_EQ(Height(rect), c.expected.bottom);
    program_.reset();
  }
}

// The user's resizing is stored 500 ms after the last change, under the current section;
// maximising stores only "Maximized"; minimising stores nothing; a window left maximised opens
// maximised and stays so through the first frame.
TEST_F(GeometryTest, ResizingMaximisingAndMinimisingAreRemembered) {
  HWND window = Start(96);
  SetWindowPos(window, nullptr, 0, 0, 620, 700, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  Sleep(100);
  const ULONGLONG last_change = GetTickCount64();
  SetWindowPos(window, nullptr, 0, 0, 640, 720, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  const auto waited = WaitForSectionSize(L"550x680", 640, 720, last_change);
  ASSERT_TRUE(waited.has_value());
  EXPECT_GE(*waited, 450u) << "written only after the delay";
  EXPECT_EQ(geometry_.GetDword(L"", L"LastActiveW"), 550u);
  EXPECT_EQ(geometry_.GetDword(L"", L"LastActiveH"), 680u);
  EXPECT_EQ(geometry_.GetDword(L"", L"Maximized"), 0u);

  ShowWindow(window, SW_MAXIMIZE);
  EXPECT_TRUE(test::WaitUntil([&] { return geometry_.GetDword(L"", L"Maximized") == 1u; }));
  ShowWindow(window, SW_MINIMIZE);
  Sleep(800);  // longer than the delay: nothing may be written meanwhile
  EXPECT_EQ(geometry_.GetDword(L"", L"Maximized"), 1u);
  EXPECT_EQ(geometry_.GetDword(L"Sections\\550x680", L"Width"), 640u);
  EXPECT_EQ(geometry_.GetDword(L"Sections\\550x680", L"Height"), 720u);
  program_.reset();

  window = Start(96);
  Sleep(300);  // past the first frame
  EXPECT_TRUE(IsZoomed(window));
  EXPECT_EQ(geometry_.GetDword(L"", L"Maximized"), 1u);
}

// At 125 % the minimum size is 500 by 625, and a start, a resize and the next start keep the
// size to the pixel (rounded both ways, not truncated).
TEST_F(GeometryTest, At120DpiTheMinimumHoldsAndASizeSurvivesARestart) {
  HWND window = Start(120);
  EXPECT_EQ(Width(Rect(window)), 688);  // 550 * 1.25 = 687.5
  // 680 * 1.25, within the work area as every start is.
  EXPECT_EQ(Height(Rect(window)), std::min(850, static_cast<int>(Height(WorkArea())) - 40))
      << "work area " << Width(WorkArea()) << " x " << Height(WorkArea());
  SetWindowPos(window, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(Width(Rect(window)), 500);
  EXPECT_EQ(Height(Rect(window)), 625);

  // A size that is no whole number of logical pixels. (Wine scales the size another process asks
  // for by the window's DPI, so the size is read back rather than assumed.)
  SetWindowPos(window, nullptr, 0, 0, 561, 681, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  const RECT resized = Rect(window);
  ASSERT_NE(Width(resized) % 5, 0);
  ASSERT_NE(Height(resized) % 5, 0);
  const DWORD logical_width = static_cast<DWORD>(std::lround(Width(resized) / 1.25));
  const DWORD logical_height = static_cast<DWORD>(std::lround(Height(resized) / 1.25));
  ASSERT_TRUE(WaitForSectionSize(L"550x680", logical_width, logical_height, GetTickCount64()).has_value())
      << geometry_.GetDword(L"Sections\\550x680", L"Width").value_or(0) << " x "
      << geometry_.GetDword(L"Sections\\550x680", L"Height").value_or(0) << " for " << Width(resized) << " x "
      << Height(resized);
  program_.reset();

  window = Start(120);
  EXPECT_EQ(Width(Rect(window)), Width(resized));
  EXPECT_EQ(Height(Rect(window)), Height(resized));
}

}  // namespace
}  // namespace kelvaro
