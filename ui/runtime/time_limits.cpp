/*
 * Implements Delay and the owning Timer on the current loop's timers. A Timer holds only the id,
 * with 0 meaning none. Moving transfers the id and empties the source, and cancellation goes
 * through whichever loop is current at that moment.
 */
#include "runtime/time_limits.h"

namespace kelvaro::ui {

Task<void> Delay(Duration delay) {
  TaskCompleter<void> completer;
  // The timer id is not kept, so a Delay cannot be cancelled. The copied completer shares state
  // with the returned task.
  Loop::Current().StartTimer(delay, false, [completer]() mutable { completer.Complete(); });
  return completer.task();
}

Timer::Timer(Timer&& other) noexcept : id_(other.id_) { other.id_ = 0; }

Timer& Timer::operator=(Timer&& other) noexcept {
  if (this != &other) {
    // Cancels the timer this object already owns before taking over the other's.
    Cancel();
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

Timer::~Timer() { Cancel(); }

Timer Timer::OneShot(Duration delay, std::function<void()> fire) {
  return Timer(Loop::Current().StartTimer(delay, false, std::move(fire)));
}

Timer Timer::Periodic(Duration period, std::function<void()> fire) {
  return Timer(Loop::Current().StartTimer(period, true, std::move(fire)));
}

void Timer::Cancel() {
  if (id_ == 0) return;
  // With no loop alive there is nothing to cancel on, and the id is just cleared.
  if (Loop* loop = Loop::CurrentOrNull()) loop->CancelTimer(id_);
  id_ = 0;
}

}  // namespace kelvaro::ui
