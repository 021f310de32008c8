#include "browser/main_thread_dispatcher.h"

#include <windows.h>

#include <atomic>

namespace kelvaro::browser {
namespace {

constexpr UINT kRunTask = WM_APP + 1;
std::atomic<HWND> g_dispatcher{nullptr};

LRESULT CALLBACK DispatcherProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunTask) {
    auto* task = reinterpret_cast<std::function<void()>*>(lparam);
    (*task)();
    delete task;
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

void EnsureMainThreadDispatcher() {
  if (g_dispatcher.load() != nullptr) return;
  WNDCLASSW wc{};
  wc.lpfnWndProc = DispatcherProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"KelvaroBrowserDispatcher";
  RegisterClassW(&wc);
  // A message-only window: it lives as long as the process, so a posted task is never lost
  // with a window that went away.
  g_dispatcher = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 wc.hInstance, nullptr);
}

bool PostToMainThread(std::function<void()> task) {
  const HWND target = g_dispatcher.load();
  if (target == nullptr) return false;
  auto* heap_task = new std::function<void()>(std::move(task));
  if (!PostMessageW(target, kRunTask, 0, reinterpret_cast<LPARAM>(heap_task))) {
    delete heap_task;
    return false;
  }
  return true;
}

}  // namespace kelvaro::browser
