/*
 * Simulates a loop whose clock moves only when the test calls it. Posted tasks wait in a deque and
 * timers in a multimap keyed by due time on elapsed_. RunUntilIdle empties the inbox and the
 * posted tasks, and FireNextTimer jumps the clock to the earliest due timer. AdvanceBy, Settle and
 * RunUntil are built from these two; only Settle waits in real time, for worker threads. Now() is
 * wall_start_ plus elapsed_.
 */
#include "runtime/test_loop.h"

namespace kelvaro::ui {

TestLoop::TestLoop() : wall_start_(WallTime(std::chrono::duration_cast<WallClock::duration>(kStart))) {}

// Loop's destructor does not join workers, so this loop joins them here while its members still
// exist.
TestLoop::~TestLoop() { JoinWorkers(); }

void TestLoop::Post(std::function<void()> task) { tasks_.push_back(std::move(task)); }

TimerId TestLoop::StartTimer(Duration delay, bool repeating, std::function<void()> fire) {
  // A negative delay becomes due now and fires at the next FireNextTimer.
  if (delay.count() < 0) delay = Duration(0);
  const TimerId id = next_timer_++;
  // A repeating period is at least 1 µs, so StartTimer(0, true) fires at the current time, then 1
  // µs later, and so on, rather than repeatedly at one instant. The multimap keeps timers with
  // equal due times in the order they were started.
  timers_.emplace(elapsed_ + delay, PendingTimer{id, repeating ? std::max(delay, Duration(1)) : Duration(0), std::move(fire)});
  return id;
}

void TestLoop::CancelTimer(TimerId id) {
  // A linear search by id, so an unknown or already fired id finds nothing and the call does
  // nothing.
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->second.id == id) {
      timers_.erase(it);
      return;
    }
  }
}

WallTime TestLoop::Now() const { return wall_start_ + std::chrono::duration_cast<WallClock::duration>(elapsed_); }

void TestLoop::SetWallTime(WallTime now) {
  // Shifts the base so Now() equals `now` at once and moves on with elapsed_. E.g. at 10 s
  // elapsed, wall_start_ becomes now minus 10 s.
  wall_start_ = now - std::chrono::duration_cast<WallClock::duration>(elapsed_);
}

bool TestLoop::RunUntilIdle() {
  bool ran = false;
  // Repeats until a whole round runs nothing, because a task may post more tasks or hand work back
  // through the inbox.
  for (;;) {
    bool any = DrainInbox();
    while (!tasks_.empty()) {
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      task();
      any = true;
    }
    if (!any) return ran;
    ran = true;
  }
}

bool TestLoop::FireNextTimer(Duration limit) {
  if (timers_.empty() || timers_.begin()->first > limit) return false;
  auto node = timers_.extract(timers_.begin());
  // The clock jumps to the due time before the timer fires, so Now() inside the callback is that
  // time.
  elapsed_ = node.key();
  PendingTimer timer = std::move(node.mapped());
  if (timer.period.count() > 0) {
    // Rescheduled before it fires, so that the callback can cancel it.
    auto fire = timer.fire;
    timers_.emplace(elapsed_ + timer.period, std::move(timer));
    fire();
  } else {
    timer.fire();
  }
  // Whatever the timer posted runs before any later timer, which keeps effects in time order.
  RunUntilIdle();
  return true;
}

void TestLoop::AdvanceBy(Duration span) {
  const Duration target = elapsed_ + span;
  RunUntilIdle();
  // Timers due exactly at target also fire.
  while (FireNextTimer(target)) {
  }
  // The clock ends at target even when no timer fell there.
  elapsed_ = target;
  RunUntilIdle();
}

bool TestLoop::Settle(std::chrono::milliseconds real_limit) {
  const auto deadline = std::chrono::steady_clock::now() + real_limit;
  for (;;) {
    RunUntilIdle();
    // A worker posts its result before it lowers the counter. A zero count with an empty inbox
    // therefore means every result has been run.
    if (RunningWorkers() == 0 && InboxEmpty()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Sleeps up to 5 ms, or until a post arrives.
    WaitForInbox(std::chrono::milliseconds(5));
  }
}

bool TestLoop::RunUntil(const std::function<bool()>& done, Duration clock_limit) {
  // The limit counts from the clock at entry. E.g. with the default at 1 h elapsed, timers up to
  // 25 h may fire.
  const Duration limit = elapsed_ + clock_limit;
  for (;;) {
    Settle();
    if (done()) return true;
    // No timer falls within the limit, so nothing more can change what done() sees.
    if (!FireNextTimer(limit)) return false;
  }
}

}  // namespace kelvaro::ui
