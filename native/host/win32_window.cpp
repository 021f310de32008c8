/*
 * Win32Window wraps one top-level window: Create registers the shared class once, sizes the window
 * from the stored section size scaled by the target monitor's DPI, and passes `this` through
 * CreateWindowExW so the static WindowProcedure can route messages to the object's virtual
 * MessageHandler. Two file-level globals are shared by every object, the live object count and
 * whether the class is registered, and Destroy unregisters the class only when the count is zero.
 * MessageHandler keeps the content child filling the client area and restarts a timer on each
 * restored resize; only when it fires is the logical size written back for the current section.
 */
#include "host/win32_window.h"

#include <dwmapi.h>
#include <shellscalingapi.h>

#include "host/window_geometry.h"

namespace kelvaro {
namespace {

// Only this timer id is handled in WM_TIMER; any other falls through to DefWindowProcW.
constexpr UINT_PTR kResizeTimer = 1001;
// Each restored WM_SIZE restarts the timer, so a drag is written once, 500 ms after it stops.
constexpr UINT kResizeDelayMs = 500;
constexpr DWORD kDarkModeAttribute = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE

// The destructor decrements before calling Destroy, so the last object's Destroy sees zero and
// unregisters the class.
int g_window_count = 0;
bool g_class_registered = false;

double WindowScale(HWND window) {
  const UINT dpi = GetDpiForWindow(window);
  // GetDpiForWindow gives 0 on failure, taken as 1.0; 144 dpi gives 1.5.
  return dpi == 0 ? 1.0 : dpi / 96.0;
}

double MonitorScale(HMONITOR monitor) {
  UINT dpi_x = 96;
  UINT dpi_y = 96;
  // Only the horizontal DPI is used; a failed call or a zero reading gives 1.0.
  if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) || dpi_x == 0) return 1.0;
  return dpi_x / 96.0;
}

// Lets the frame and title bar scale with the DPI of the monitor where the window is.
void EnableFullDpiSupportIfAvailable(HWND window) {
  // The function is looked up at run time, so the program still loads where user32 lacks it;
  // FreeLibrary drops only the reference taken here.
  HMODULE user32 = LoadLibraryW(L"User32.dll");
  if (user32 == nullptr) return;
  using EnableNonClientDpiScalingFn = BOOL(WINAPI*)(HWND);
  auto enable = reinterpret_cast<EnableNonClientDpiScalingFn>(GetProcAddress(user32, "EnableNonClientDpiScaling"));
  if (enable != nullptr) enable(window);
  FreeLibrary(user32);
}

}  // namespace

Win32Window::Win32Window() { ++g_window_count; }

Win32Window::~Win32Window() {
  --g_window_count;
  Destroy();
}

bool Win32Window::Create(const std::wstring& title, int origin_x, int origin_y, int width, int height) {
  // Calling Create again replaces the existing window instead of keeping two.
  Destroy();

  HINSTANCE instance = GetModuleHandleW(nullptr);
  // When RegisterClassW fails the flag stays false, so the next Create tries again.
  if (!g_class_registered) {
    WNDCLASSW window_class{};
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = Win32Window::WindowProcedure;
    window_class.hInstance = instance;
    window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(101));
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = kMainWindowClassName;
    if (RegisterClassW(&window_class) != 0) g_class_registered = true;
  }

  const POINT origin{origin_x, origin_y};
  // The monitor is chosen from the unscaled origin.
  HMONITOR monitor = MonitorFromPoint(origin, MONITOR_DEFAULTTONEAREST);
  const double scale = MonitorScale(monitor);

  SectionSize section{width, height};
  // The last active section, when stored, overrides the width and height passed in; its remembered
  // size, when stored, then overrides the section itself. Passed 1280x720, last section 1024x768
  // remembered at 1100x800: the window is 1100x800 logical and the current section 1024x768.
  if (auto stored = ReadLastActiveSection()) section = *stored;
  SetCurrentSection(section.first, section.second);
  SectionSize logical = section;
  if (auto stored = ReadSectionSize(section.first, section.second)) logical = *stored;

  int physical_width = LogicalToPhysical(logical.first, scale);
  int physical_height = LogicalToPhysical(logical.second, scale);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  // Each axis larger than the work area less kWorkAreaMargin is cut to that; when GetMonitorInfoW
  // fails the scaled size stays.
  if (GetMonitorInfoW(monitor, &info)) {
    const int work_width = info.rcWork.right - info.rcWork.left;
    const int work_height = info.rcWork.bottom - info.rcWork.top;
    if (physical_width > work_width - kWorkAreaMargin) physical_width = work_width - kWorkAreaMargin;
    if (physical_height > work_height - kWorkAreaMargin) physical_height = work_height - kWorkAreaMargin;
  }

  // No WS_VISIBLE, so the window stays hidden until Show or the maximise below; `this` is picked
  // up again in WM_NCCREATE.
  HWND window = CreateWindowExW(0, kMainWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW,
                                static_cast<int>(origin_x * scale), static_cast<int>(origin_y * scale),
                                physical_width, physical_height, nullptr, nullptr, instance, this);
  if (window == nullptr) return false;

  // SW_MAXIMIZE also shows the window.
  if (ReadMaximized()) ShowWindow(window, SW_MAXIMIZE);
  ApplyTitleBarTheme(window);
  // hwnd_ was already set during WM_NCCREATE, so OnCreate can use GetHandle.
  return OnCreate();
}

void Win32Window::Destroy() {
  OnDestroy();
  // hwnd_ is cleared before DestroyWindow, so the WM_DESTROY it sends, which calls Destroy again,
  // finds no window to destroy.
  if (hwnd_ != nullptr) {
    HWND window = hwnd_;
    hwnd_ = nullptr;
    DestroyWindow(window);
  }
  if (g_window_count == 0 && g_class_registered) {
    UnregisterClassW(kMainWindowClassName, GetModuleHandleW(nullptr));
    g_class_registered = false;
  }
}

// ShowWindow reports the earlier visibility, not success.
bool Win32Window::Show() { return ShowWindow(hwnd_, SW_SHOWNORMAL) != FALSE; }

void Win32Window::AttachContent(HWND content) {
  content_hwnd_ = content;
  // Reparented first, so the client rectangle below is in the coordinates the child now uses.
  SetParent(content, hwnd_);
  const RECT frame = GetClientArea();
  MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
  SetFocus(content);
}

RECT Win32Window::GetClientArea() const {
  RECT frame{};
  GetClientRect(hwnd_, &frame);
  return frame;
}

void Win32Window::ApplyTitleBarTheme(HWND window) {
  DWORD light = 0;
  DWORD size = sizeof(light);
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS) {
    return;
  }
  // AppsUseLightTheme 0 means the dark theme.
  const BOOL dark = light == 0 ? TRUE : FALSE;
  DwmSetWindowAttribute(window, kDarkModeAttribute, &dark, sizeof(dark));
}

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Messages that arrive before WM_NCCREATE, WM_GETMINMAXINFO among them, find no object yet and
  // go to DefWindowProcW.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    EnableFullDpiSupportIfAvailable(window);
    static_cast<Win32Window*>(create->lpCreateParams)->hwnd_ = window;
    return DefWindowProcW(window, message, wparam, lparam);
  }
  if (auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
    return self->MessageHandler(window, message, wparam, lparam);
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::MessageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_GETMINMAXINFO: {
      const double scale = WindowScale(window);
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      // The logical minimum is scaled to the current DPI: a minimum of 800 at 1.25 would become
      // 1000.
      info->ptMinTrackSize.x = static_cast<LONG>(kMinimumWindowWidth * scale);
      info->ptMinTrackSize.y = static_cast<LONG>(kMinimumWindowHeight * scale);
      return 0;
    }
    case WM_DESTROY:
      // Cleared first, so Destroy does not call DestroyWindow on a window already being destroyed.
      hwnd_ = nullptr;
      Destroy();
      if (quit_on_destroy_) PostQuitMessage(0);
      return 0;
    case WM_SIZE: {
      if (content_hwnd_ != nullptr) {
        const RECT frame = GetClientArea();
        MoveWindow(content_hwnd_, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
      }
      // Maximising and restoring record the flag; only restored sizes are timed for storing, and
      // minimising records nothing.
      if (wparam == SIZE_MAXIMIZED) {
        WriteMaximized(true);
      } else if (wparam == SIZE_RESTORED) {
        WriteMaximized(false);
        KillTimer(window, kResizeTimer);
        SetTimer(window, kResizeTimer, kResizeDelayMs, nullptr);
      }
      return 0;
    }
    case WM_ACTIVATE:
      if (content_hwnd_ != nullptr) SetFocus(content_hwnd_);
      return 0;
    case WM_TIMER:
      if (wparam != kResizeTimer) break;
      KillTimer(window, kResizeTimer);
      // A window maximised or minimised within the delay stores no size.
      if (!IsZoomed(window) && !IsIconic(window)) {
        RECT outer{};
        if (GetWindowRect(window, &outer)) {
          const double scale = WindowScale(window);
          // The outer size, frame included, goes back to logical units at the window's current
          // DPI.
          const std::int32_t width = PhysicalToLogical(outer.right - outer.left, scale);
          const std::int32_t height = PhysicalToLogical(outer.bottom - outer.top, scale);
          std::int32_t section_width = 0;
          std::int32_t section_height = 0;
          CurrentSection(&section_width, &section_height);
          // Nothing is stored until a section has been set, as Create does.
          if (section_width > 0 && section_height > 0) {
            WriteSectionSize(section_width, section_height, width, height);
            WriteLastActiveSection(section_width, section_height);
          }
        }
      }
      return 0;
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      // Resizing to the suggested rectangle sends WM_SIZE, which refits the content and restarts
      // the size timer.
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_DWMCOLORIZATIONCOLORCHANGED:
      // The theme setting is read again on each colour change.
      ApplyTitleBarTheme(window);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace kelvaro
