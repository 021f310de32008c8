/*
 * Drives a Windows program under Wine as a person at the keyboard would, and reads back what its
 * window shows. Key presses and typing first bring the window to the foreground, then run xdotool
 * through a Unix shell and poll for a marker file that the shell writes when xdotool finishes.
 * Captures copy the client area's on-screen pixels into a top-down 0x00RRGGBB buffer and blank
 * whatever visible windows above it cover. Settled and ChangedAndSettled repeat those captures
 * until the drawing holds still, and ChangedArea bounds the pixels where two captures differ.
 */
#include "program_keys.h"

#include <windows.h>

#include <algorithm>

#include "core/encoding.h"
#include "program_under_xvfb.h"
#include "support/screenshot.h"
#include "support/test_env.h"

namespace kelvaro::test {
namespace {

// The keys go where the keyboard focus is: the foreground window's.
bool InForeground(HWND window) {
  if (GetForegroundWindow() == window) return true;
  // Activation may not take effect at once, so the next line polls for up to 5 seconds.
  SetForegroundWindow(window);
  return WaitUntil([&] { return GetForegroundWindow() == window; }, 5000);
}

// Runs the xdotool arguments and waits until xdotool has sent them all (it writes a file when
// done: Wine hands the test no Unix process to wait on).
bool RunXdotool(const std::wstring& arguments) {
  static int runs = 0;
  // The process id and the per-call counter give each call its own marker, so a marker left by
  // another test process or an earlier call cannot end this wait.
  const std::string done =
      EnvVar("KELVARO_TEST_DATA") + "/keys-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++runs);
  const std::wstring done_path = WindowsPathOfUnix(done);
  // Deleting the marker first keeps a stale file from ending the wait before xdotool has run.
  DeleteFileW(done_path.c_str());
  // Because of the `&&`, the marker is written only when xdotool succeeds; if it fails, the wait
  // runs its full 30 seconds and returns false.
  RunUnix(L"Z:\\bin\\sh -c \"xdotool " + arguments + L" && echo done > " + Utf8ToWide(done) + L"\"");
  const bool sent = WaitUntil([&] { return FileExists(done_path); }, 30000);
  DeleteFileW(done_path.c_str());
  return sent;
}

}  // namespace

bool PressKeys(HWND window, const std::wstring& keys) {
  return InForeground(window) && RunXdotool(L"key --delay 150 " + keys);
}

bool TypeKeys(HWND window, const std::wstring& text) {
  // The single quotes make the shell hand the whole text to xdotool as one argument.
  return InForeground(window) && RunXdotool(L"type --delay 40 '" + text + L"'");
}

Shot ShotOfClient(HWND window) {
  Shot shot;
  RECT client{};
  if (!GetClientRect(window, &client) || client.right <= 0 || client.bottom <= 0) return shot;
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = client.right;
  // A negative height makes the DIB top-down, so row 0 is the client area's top row.
  info.bmiHeader.biHeight = -client.bottom;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) return shot;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(memory, bitmap);
  // Copying from the screen DC, not the window's own DC, captures what is actually visible,
  // including any windows overlapping it.
  const bool copied = BitBlt(memory, 0, 0, client.right, client.bottom, screen, origin.x, origin.y, SRCCOPY) != FALSE;
  // The blit must be complete before `bits` is read below.
  GdiFlush();
  SelectObject(memory, old);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  if (copied) {
    const auto* p = static_cast<const std::uint32_t*>(bits);
    shot.width = client.right;
    shot.height = client.bottom;
    shot.pixels.assign(p, p + static_cast<std::size_t>(client.right) * client.bottom);
    // The top byte is cleared so that pixels are compared on colour alone.
    for (std::uint32_t& pixel : shot.pixels) pixel &= 0x00FFFFFF;
  }
  DeleteObject(bitmap);
  if (shot.empty()) return shot;
  // Windows above this one (the notification area's at the screen's corner, another test's)
  // show on the screen over it: what they cover is left out, the same in every look.
  for (HWND above = GetWindow(window, GW_HWNDPREV); above != nullptr; above = GetWindow(above, GW_HWNDPREV)) {
    RECT cover{};
    if (!IsWindowVisible(above) || !GetWindowRect(above, &cover)) continue;
    // The cover is moved from screen to client coordinates: with the client origin at (100,50), a
    // cover at (500,40)-(600,90) becomes (400,-10)-(500,40), and IntersectRect then clips it to
    // the shot.
    OffsetRect(&cover, -origin.x, -origin.y);
    RECT part{};
    const RECT area{0, 0, shot.width, shot.height};
    if (!IntersectRect(&part, &cover, &area)) continue;
    for (int y = part.top; y < part.bottom; ++y) {
      std::fill_n(shot.pixels.begin() + static_cast<std::ptrdiff_t>(y) * shot.width + part.left, part.right - part.left,
                  0u);
    }
  }
  return shot;
}

namespace {

bool Same(const Shot& a, const Shot& b) { return a.width == b.width && a.height == b.height && a.pixels == b.pixels; }

}  // namespace

Shot Settled(HWND window, unsigned timeout_ms) {
  Shot last = ShotOfClient(window);
  // If the timeout passes, the last look is returned anyway, even if it is still changing or
  // empty.
  WaitUntil([&] {
    Sleep(250);  // two looks apart: the time a frame takes to be drawn on a loaded machine
    Shot now = ShotOfClient(window);
    const bool still = !now.empty() && Same(now, last);
    last = std::move(now);
    return still;
  }, timeout_ms);
  return last;
}

std::optional<Shot> ChangedAndSettled(HWND window, const Shot& before, unsigned timeout_ms) {
  if (!WaitUntil([&] {
        const Shot now = ShotOfClient(window);
        return !now.empty() && !Same(now, before);
      }, timeout_ms)) {
    return std::nullopt;
  }
  Shot settled = Settled(window, timeout_ms);
  // The drawing may have changed and then returned to `before` by the time it held still.
  if (Same(settled, before)) return std::nullopt;
  return settled;
}

RECT ChangedArea(const Shot& a, const Shot& b) {
  RECT area{0, 0, 0, 0};
  // When the sizes differ, the whole of the larger area counts as changed.
  if (a.width != b.width || a.height != b.height) return {0, 0, std::max(a.width, b.width), std::max(a.height, b.height)};
  bool any = false;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * a.width + x;
      if (a.pixels[i] == b.pixels[i]) continue;
      if (!any) {
        // The first differing pixel seeds the box, and later ones widen it: differences at (3,2)
        // and (7,5) give (3,2)-(8,6).
        area = {x, y, x + 1, y + 1};
        any = true;
      }
      area.left = std::min<LONG>(area.left, x);
      area.right = std::max<LONG>(area.right, x + 1);
      area.top = std::min<LONG>(area.top, y);
      area.bottom = std::max<LONG>(area.bottom, y + 1);
    }
  }
  return area;
}

bool IsEmptyArea(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

std::string Describe(const RECT& r) {
  if (IsEmptyArea(r)) return "(nothing)";
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

bool SaveShot(const Shot& shot, const wchar_t* name) {
  if (shot.empty()) return false;
  std::vector<std::uint32_t> opaque = shot.pixels;
  // The PNG gets a fully opaque alpha byte, since the shot's top byte is zero.
  for (std::uint32_t& p : opaque) p |= 0xFF000000u;
  return SavePixelsPng(opaque.data(), shot.width, shot.height, shot.width * 4, ScreenshotPath(name));
}

namespace {

struct TitleSearch {
  std::wstring prefix;
  HWND found = nullptr;
};

BOOL CALLBACK VisitTopLevel(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<TitleSearch*>(param);
  if (IsWindowVisible(window) && TitleOf(window).starts_with(search->prefix)) {
    search->found = window;
    // Returning FALSE stops the enumeration, so the first match is the one kept.
    return FALSE;
  }
  return TRUE;
}

}  // namespace

HWND WindowTitled(const std::wstring& prefix) {
  TitleSearch search{prefix};
  EnumWindows(&VisitTopLevel, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring TitleOf(HWND window) {
  wchar_t title[256] = L"";
  // Titles are cut to 255 characters, so a longer prefix can never match.
  GetWindowTextW(window, title, 256);
  return title;
}

}  // namespace kelvaro::test
