/*
 * Implements Loop on the engine's ModuleRuntime: posting tasks and timers are forwarded to the
 * runtime, while waking goes through a message-only window. The constructor registers the window
 * class, creates the window and stores the loop's pointer in its user data; WindowProc reads that
 * pointer back and drains the inbox on each wake message. The destructor joins workers, clears the
 * pointer and destroys the window, then unregisters the class.
 */
#include "runtime/engine_loop.h"

#include <algorithm>
#include <limits>

#include "engine/module/module_runtime.h"

namespace kelvaro::ui {
namespace {
constexpr wchar_t kWakeClass[] = L"KelvaroUiLoopWake";
constexpr UINT kWakeMessage = WM_APP + 1;

// The module is found from the address of this function, so the class belongs to the module
// holding this code; the unchanged reference count means no FreeLibrary is owed.
HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}
}  // namespace

EngineLoop::EngineLoop() {
  WNDCLASSEXW window_class = {};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &EngineLoop::WindowProc;
  window_class.hInstance = ThisModule();
  window_class.lpszClassName = kWakeClass;
  RegisterClassExW(&window_class);  // fails harmlessly when a previous loop registered it
  wake_window_ = CreateWindowExW(0, kWakeClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ThisModule(), nullptr);
  // WindowProc has no other way to reach the loop than this pointer.
  SetWindowLongPtrW(wake_window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

EngineLoop::~EngineLoop() {
  // Workers are joined first, while the window still exists to receive their wake messages.
  JoinWorkers();
  if (wake_window_ != nullptr) {
    // Clearing the pointer first means a wake message handled during destruction finds no loop and
    // is ignored.
    SetWindowLongPtrW(wake_window_, GWLP_USERDATA, 0);
    DestroyWindow(wake_window_);
  }
  UnregisterClassW(kWakeClass, ThisModule());
}

LRESULT CALLBACK EngineLoop::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kWakeMessage) {
    if (auto* loop = reinterpret_cast<EngineLoop*>(GetWindowLongPtrW(window, GWLP_USERDATA))) loop->DrainInbox();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void EngineLoop::Wake() { PostMessageW(wake_window_, kWakeMessage, 0, 0); }

void EngineLoop::Post(std::function<void()> task) { engine::ModuleRuntime::PostTask(std::move(task)); }

TimerId EngineLoop::StartTimer(Duration delay, bool repeating, std::function<void()> fire) {
  // The engine counts in whole milliseconds: round up, so nothing fires before its time.
  const auto us = std::max<Duration::rep>(delay.count(), 0);
  // Microseconds round up to milliseconds: 1500 us gives (1500+999)/1000 = 2 ms, 1000 us gives 1,
  // 0 or a negative delay gives 0, and anything above the 32-bit range is clamped to its maximum.
  const auto ms = std::min<Duration::rep>((us + 999) / 1000, std::numeric_limits<std::uint32_t>::max());
  return engine::ModuleRuntime::StartTimer(static_cast<std::uint32_t>(ms), repeating, std::move(fire));
}

void EngineLoop::CancelTimer(TimerId id) { engine::ModuleRuntime::CancelTimer(id); }

WallTime EngineLoop::Now() const { return WallClock::now(); }

}  // namespace kelvaro::ui
