/*
 * Runs posted tasks and timer callbacks on the creating thread, from messages to a hidden
 * message-only window. PostTask queues a task and posts at most one wake message per turn.
 * StartTimer keys each Windows timer by its id in timers_, and WM_TIMER brings that id back to
 * FireTimer.
 */
#include "engine/task_runner.h"

#include <string>

#include "engine/win32_support.h"

namespace kelvaro::engine {
namespace {

constexpr wchar_t kWindowClass[] = L"KelvaroEngineTaskRunner";
constexpr UINT kRunTasksMessage = WM_APP + 1;

}  // namespace

TaskRunner::TaskRunner() {
  WNDCLASSEXW wc{};
  wc.lpfnWndProc = &TaskRunner::WindowProc;
  wc.lpszClassName = kWindowClass;
  if (!RegisterWindowClass(wc)) return;
  window_ = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, CodeModule(), nullptr);
  if (window_ == nullptr) {
    Trace("CreateWindowExW of the task window failed, error " + std::to_string(GetLastError()));
    return;
  }
  // Set only after creation, so messages sent during CreateWindowExW reach no runner and get the
  // default handling.
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

TaskRunner::~TaskRunner() {
  if (window_ != nullptr) {
    for (const auto& [id, timer] : timers_) KillTimer(window_, static_cast<UINT_PTR>(id));
    // Cleared before DestroyWindow so the messages of destruction never reach a runner that is
    // being destroyed.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  // Members destroyed after this point release what the tasks and timers captured.
}

void TaskRunner::PostTask(Task task) {
  tasks_.push_back(std::move(task));
  if (!wake_posted_ && window_ != nullptr) {
    // A failed post leaves the flag false, so the next PostTask tries again.
    wake_posted_ = PostMessageW(window_, kRunTasksMessage, 0, 0) != FALSE;
    if (!wake_posted_) Trace("PostMessageW failed, error " + std::to_string(GetLastError()));
  }
}

std::uint64_t TaskRunner::StartTimer(std::uint32_t interval_ms, bool repeating, Task fire) {
  if (window_ == nullptr) return 0;
  // Ids start at 1 and only grow, which keeps 0 free as the failure result.
  const std::uint64_t id = next_timer_id_++;
  if (SetTimer(window_, static_cast<UINT_PTR>(id), interval_ms, nullptr) == 0) {
    Trace("SetTimer failed, error " + std::to_string(GetLastError()));
    return 0;
  }
  timers_.emplace(id, Timer{repeating, std::move(fire)});
  return id;
}

void TaskRunner::CancelTimer(std::uint64_t id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  KillTimer(window_, static_cast<UINT_PTR>(id));
  // The timer may be cancelled from its own callback: its function must outlive this call.
  Task keep = std::move(it->second.fire);
  timers_.erase(it);
  // The empty task owns the function and destroys it on a later turn, after any running callback
  // has returned.
  PostTask([keep = std::move(keep)] {});
}

void TaskRunner::RunPendingTasks() {
  // Cleared before the swap, so a task posted by a running task sends a new wake message and runs
  // on the next turn.
  wake_posted_ = false;
  std::deque<Task> batch;
  batch.swap(tasks_);
  while (!batch.empty()) {
    Task task = std::move(batch.front());
    batch.pop_front();
    task();
  }
}

void TaskRunner::FireTimer(std::uint64_t id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  // A one-shot timer is erased before its callback runs, so cancelling it from inside the callback
  // finds nothing.
  if (!it->second.repeating) {
    KillTimer(window_, static_cast<UINT_PTR>(id));
    Task fire = std::move(it->second.fire);
    timers_.erase(it);
    fire();
    return;
  }
  Task fire = it->second.fire;  // a copy: the callback may cancel its own timer
  fire();
}

LRESULT CALLBACK TaskRunner::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<TaskRunner*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self != nullptr) {
    if (message == kRunTasksMessage) {
      self->RunPendingTasks();
      return 0;
    }
    if (message == WM_TIMER) {
      self->FireTimer(static_cast<std::uint64_t>(wparam));
      return 0;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace kelvaro::engine
