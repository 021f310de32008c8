#pragma once
// Waiting on the loop's clock: Delay, WithTimeout and Timer. All of them run on the test loop's
// clock in tests, so 10 seconds or 8 hours pass in no real time (test_loop.h).

#include <functional>
#include <string>

#include "runtime/errors.h"
#include "runtime/task.h"

namespace kelvaro::ui {

// Finishes after `delay` on the loop's clock.
Task<void> Delay(Duration delay);

// Waits for `task` at most `limit`: gives its result, or fails with a UiError of kind kTimeout
// ("<what> timed out after N ms") when the limit passes first. The work is NOT cancelled: it
// goes on and may still finish (and have its effects) after the limit.
template <class T>
Task<T> WithTimeout(Task<T> task, Duration limit, std::string what = "operation") {
  TaskCompleter<T> completer;
  Loop& loop = Loop::Current();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
  const TimerId timer = loop.StartTimer(limit, false, [completer, what, ms] {
    completer.Fail(UiError::Timeout(what + " timed out after " + std::to_string(ms) + " ms"));
  });
  task.state()->OnDone([completer, task, timer, &loop]() mutable {
    loop.CancelTimer(timer);
    completer.CompleteFrom(task);
  });
  return completer.task();
}

// A timer owned by an object: cancelled when the owner is destroyed or calls Cancel.
class Timer {
 public:
  Timer() = default;
  Timer(Timer&& other) noexcept;
  Timer& operator=(Timer&& other) noexcept;
  ~Timer();

  // `fire` runs on the loop after `delay`, once.
  static Timer OneShot(Duration delay, std::function<void()> fire);
  // `fire` runs on the loop every `period` until cancelled.
  static Timer Periodic(Duration period, std::function<void()> fire);

  bool active() const { return id_ != 0; }
  void Cancel();

 private:
  explicit Timer(TimerId id) : id_(id) {}
  TimerId id_ = 0;
};

}  // namespace kelvaro::ui
