#pragma once
// The engine's event loop, driven by the program's Windows message loop: tasks and timers run
// on the thread that created the runner, from messages to a message-only window, so they also
// run inside modal loops (menus, dialogs, window moves) and never inside the code that posted
// them. Tasks run in the order they were posted; a task posted while tasks run waits for the
// next turn.

#include <windows.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>

namespace kelvaro::engine {

class TaskRunner {
 public:
  using Task = std::function<void()>;

  TaskRunner();
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;
  // Drops pending tasks and timers without running them.
  ~TaskRunner();

  bool valid() const { return window_ != nullptr; }

  void PostTask(Task task);
  // Returns the timer's id (never 0), or 0 when Windows refused the timer.
  std::uint64_t StartTimer(std::uint32_t interval_ms, bool repeating, Task fire);
  void CancelTimer(std::uint64_t id);

 private:
  struct Timer {
    bool repeating;
    Task fire;
  };

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void RunPendingTasks();
  void FireTimer(std::uint64_t id);

  HWND window_ = nullptr;
  std::deque<Task> tasks_;
  bool wake_posted_ = false;
  std::map<std::uint64_t, Timer> timers_;
  std::uint64_t next_timer_id_ = 1;
};

}  // namespace kelvaro::engine
