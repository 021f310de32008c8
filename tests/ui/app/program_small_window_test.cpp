// The real program with the real module under Xvfb, in the window a person gets on a small
// screen: the first start with the welcome banner, in a window the user once made 550 by 500
// (the size the program remembers for that section). The footer is cut off below the window's
// edge until the wheel, or the scroll bar's thumb dragged down, scrolls it into view; its
// "Ajustes" then opens the settings page.
//
// Each step waits for what it looks for in what the screen shows of the window (the footer's row
// of buttons, the scroll bar's thumb at an end of its track, the settings page's back button),
// never for a guessed time, and never compares whole pictures: a caret, a hover or a frame drawn
// a moment later may change pixels that say nothing about where the page stands.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/encoding.h"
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

// xdotool in the main window: `what` runs after the window's geometry is read into WIDTH and
// HEIGHT; then the pointer comes to rest on the scroll bar's bottom end, where nothing reacts to
// it. Returns once xdotool has sent all of it: Wine gives nothing to wait on for a Unix program,
// so the shell writes a file when it is done. What the program makes of the input is for the
// caller to wait for.
bool InMainWindow(const std::wstring& what) {
  const std::string done = test::EnvVar("KELVARO_TEST_DATA") + "/small-window-input.done";
  const std::wstring done_path = test::WindowsPathOfUnix(done);
  DeleteFileW(done_path.c_str());
  RunUnix(LR"(Z:\bin\sh -c "main=$(xdotool search --onlyvisible --name '^Kelvaro$' | head -1);)"
          LR"( eval $(xdotool getwindowgeometry --shell $main); )" + what +
          L"; xdotool mousemove --window $main $((WIDTH - 4)) $((HEIGHT - 4)); echo done > " + Utf8ToWide(done) +
          L"\"");
  const bool sent = test::WaitUntil([&] { return test::FileExists(done_path); }, 30000);
  DeleteFileW(done_path.c_str());
  return sent;
}

// What the screen shows of the window's client area.
struct Frame {
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, top-down
  int width = 0;
  int height = 0;

  std::uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  // How many pixels of the rectangle [left, right) x [top, bottom) are of a colour.
  int Count(int left, int top, int right, int bottom, bool (*colour)(std::uint32_t)) const {
    int n = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, height); ++y)
      for (int x = std::max(left, 0); x < std::min(right, width); ++x) n += colour(At(x, y)) ? 1 : 0;
    return n;
  }
};

int Red(std::uint32_t p) { return (p >> 16) & 0xFF; }
int Green(std::uint32_t p) { return (p >> 8) & 0xFF; }
int Blue(std::uint32_t p) { return p & 0xFF; }
// The links' blue (#1565C0) and the darker parts of its antialiased edges.
bool LinkBlue(std::uint32_t p) { return Blue(p) > 150 && Red(p) < 90 && Green(p) < 140; }
// The scroll bar's thumb: a neutral grey, lighter or darker under the pointer.
bool ThumbGrey(std::uint32_t p) {
  return Red(p) == Green(p) && Green(p) == Blue(p) && Red(p) >= 100 && Red(p) <= 215;
}

// The top row of the footer's buttons, when the footer shows in the window's lowest 80 pixels:
// the first row with the links' blue both at the left (the gear and "Ajustes") and at the right
// ("Desactivar y salir"). No card has anything blue at its right.
std::optional<int> FooterRow(const Frame& frame) {
  for (int y = std::max(frame.height - 80, 0); y < frame.height; ++y) {
    if (frame.Count(20, y, 110, y + 1, LinkBlue) > 0 && frame.Count(380, y, frame.width - 20, y + 1, LinkBlue) > 0) {
      return y;
    }
  }
  return std::nullopt;
}

// The rows the scroll bar's thumb takes, in the bar at the window's right edge; nothing while
// the page fits (no bar) or before the bar is drawn.
struct Span {
  int top = 0;
  int bottom = 0;
};
std::optional<Span> Thumb(const Frame& frame) {
  std::optional<Span> thumb;
  for (int y = 0; y < frame.height; ++y) {
    if (frame.Count(frame.width - 14, y, frame.width - 3, y + 1, ThumbGrey) == 0) continue;
    if (!thumb) thumb = Span{y, y};
    thumb->bottom = y;
  }
  return thumb;
}
// The thumb against the top or the bottom end of its track (a few pixels of the track show
// beyond it): the page scrolled to its top, or to its end.
bool AtTop(const Frame& frame) {
  const auto thumb = Thumb(frame);
  return thumb && thumb->top <= 4 && thumb->bottom < frame.height - 20;
}
bool AtEnd(const Frame& frame) {
  const auto thumb = Thumb(frame);
  return thumb && thumb->bottom >= frame.height - 5 && thumb->top > 20;
}
// The settings page's back button ("← Volver") at the top left; the home screen has nothing
// blue there.
bool ShowsBackButton(const Frame& frame) { return frame.Count(15, 10, 100, 60, LinkBlue) >= 10; }

// Reads what the screen shows of the window until `shows` holds (at most 15 s); saves that frame
// as a PNG in the screenshots folder, for a person to look at; gives it, or an empty frame when
// it never held (the last frame read is saved then, to show what was there instead).
Frame WaitForFrame(HWND window, const wchar_t* name, const std::function<bool(const Frame&)>& shows) {
  Frame frame;
  const bool held = test::WaitUntil(
      [&] {
        frame.pixels = test::ScreenPixels(window, &frame.width, &frame.height);
        return !frame.pixels.empty() && shows(frame);
      },
      15000);
  std::vector<std::uint32_t> opaque = frame.pixels;
  for (std::uint32_t& p : opaque) p |= 0xFF000000u;
  EXPECT_TRUE(!opaque.empty() && test::SavePixelsPng(opaque.data(), frame.width, frame.height, frame.width * 4,
                                                      test::ScreenshotPath(name)))
      << "no screenshot " << WideToUtf8(name);
  return held ? frame : Frame{};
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
  // The page drawn in the small window: the scroll bar at its top, the footer below the edge.
  ASSERT_TRUE(InMainWindow(L":"));
  const Frame cut = WaitForFrame(main_window, L"program-small-window-1-footer-cut.png",
                                 [](const Frame& f) { return AtTop(f) && !FooterRow(f); });
  ASSERT_FALSE(cut.pixels.empty()) << "the small window never showed its page at the top with the footer cut off";

  // The wheel over the cards, ten notches down: more than the footer's distance.
  ASSERT_TRUE(InMainWindow(L"xdotool mousemove --window $main $((WIDTH / 2)) $((HEIGHT / 2)) click --repeat 10 --delay 50 5"));
  const Frame wheeled = WaitForFrame(main_window, L"program-small-window-2-footer-shown-by-the-wheel.png",
                                     [](const Frame& f) { return AtEnd(f) && FooterRow(f); });
  ASSERT_FALSE(wheeled.pixels.empty()) << "the wheel did not scroll the footer into view";
  const int footer = *FooterRow(wheeled);
  // Back up, then the scroll bar's thumb dragged from the top to the bottom: the same end.
  ASSERT_TRUE(InMainWindow(L"xdotool mousemove --window $main $((WIDTH / 2)) $((HEIGHT / 2)) click --repeat 10 --delay 50 4"));
  EXPECT_FALSE(WaitForFrame(main_window, L"program-small-window-3-back-up.png",
                            [](const Frame& f) { return AtTop(f) && !FooterRow(f); })
                   .pixels.empty())
      << "the wheel did not scroll back";
  ASSERT_TRUE(InMainWindow(L"xdotool mousemove --window $main $((WIDTH - 5)) 30 mousedown 1 sleep 0.3"
                           L" mousemove --window $main $((WIDTH - 5)) $((HEIGHT - 2)) sleep 0.3 mouseup 1"));
  EXPECT_FALSE(WaitForFrame(main_window, L"program-small-window-4-footer-shown-by-the-bar.png",
                            [&](const Frame& f) { return AtEnd(f) && FooterRow(f) == footer; })
                   .pixels.empty())
      << "dragging the scroll bar did not bring the footer into view where the wheel did (row " << footer << ")";

  // "Ajustes", at the footer's left, now at the bottom of the window.
  const test::LogCursor opened;
  ASSERT_TRUE(InMainWindow(L"xdotool mousemove --window $main 60 $((HEIGHT - 24)) click 1"));
  EXPECT_TRUE(test::WaitUntil([&] { return opened.Contains("Method called: setWindowSize"); }, 30000))
      << "the settings page did not open: " << opened.Text();
  EXPECT_FALSE(WaitForFrame(main_window, L"program-small-window-5-settings.png", ShowsBackButton).pixels.empty())
      << "the settings page was not drawn";
}

}  // namespace
}  // namespace kelvaro
