#pragma once
// The base of the program's main window: registers the window class, creates the top-level
// window at the size remembered for the current section (scaled for the monitor's DPI), keeps a
// child content window filling its client area, enforces a minimum size, follows DPI and colour
// theme changes, and writes the size the user gives the window back to the registry 500 ms after
// the last change. Main thread only.

#include <windows.h>

#include <cstdint>
#include <string>

namespace kelvaro {

inline constexpr wchar_t kMainWindowClassName[] = L"RUNNER_WIN32_WINDOW";

class Win32Window {
 public:
  Win32Window();
  virtual ~Win32Window();
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Creates the native window (hidden, or maximised and visible when it was left maximised) and
  // returns OnCreate(); false when the window could not be created.
  bool Create(const std::wstring& title, int origin_x, int origin_y, int width, int height);
  // OnDestroy, then the native window goes; the class is unregistered with the last object.
  void Destroy();
  // SW_SHOWNORMAL; whether the window was visible before.
  bool Show();
  void AttachContent(HWND content);
  void SetQuitOnDestroy(bool quit_on_destroy) { quit_on_destroy_ = quit_on_destroy; }

  HWND GetHandle() const { return hwnd_; }
  RECT GetClientArea() const;

  // Dark title bar when the user's apps use the dark theme; unchanged when it cannot be read.
  static void ApplyTitleBarTheme(HWND window);

 protected:
  virtual LRESULT MessageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  virtual bool OnCreate() { return true; }
  virtual void OnDestroy() {}

 private:
  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  bool quit_on_destroy_ = false;
  HWND hwnd_ = nullptr;
  HWND content_hwnd_ = nullptr;
};

}  // namespace kelvaro
