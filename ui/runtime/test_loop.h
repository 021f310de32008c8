#pragma once
// A loop that a test drives, on a clock that moves only when the test says so. Create one at
// the top of a test (it becomes the current loop); everything the code under test posts, every
// timer and every time limit then runs on it.
//
//   TEST(Renewal, StopsAfterTenMinutes) {
//     kelvaro::ui::TestLoop loop;                           // the current loop from here on
//     Task<bool> answer = service.DoSomething();           // runs up to its first co_await
//     loop.AdvanceBy(std::chrono::seconds(10));            // fires what is due, in time order
//     ASSERT_TRUE(answer.done());
//     EXPECT_TRUE(answer.Result());
//     // or, for "run it to the end, however long it waits on the clock":
//     EXPECT_TRUE(loop.RunToCompletion(service.DoSomething()));
//   }
//
// Work on workers (worker.h) runs on real threads in real time: Settle() waits for it; a test
// that wants a time limit to fire while the work runs advances the clock before settling.
// The wall clock (Now()) starts at kStart and moves with the loop's clock.

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <stdexcept>
#include <utility>

#include "runtime/loop.h"
#include "runtime/task.h"

namespace kelvaro::ui {

class TestLoop final : public Loop {
 public:
  // 2026-01-01 00:00:00 UTC.
  static constexpr std::chrono::seconds kStart{1767225600};

  TestLoop();
  ~TestLoop() override;

  void Post(std::function<void()> task) override;
  TimerId StartTimer(Duration delay, bool repeating, std::function<void()> fire) override;
  void CancelTimer(TimerId id) override;
  WallTime Now() const override;

  // Time passed on this loop's clock since it was made.
  Duration Elapsed() const { return elapsed_; }
  void SetWallTime(WallTime now);

  // Runs posted tasks and what workers handed back, until none is left; the clock stays.
  // Returns whether anything ran.
  bool RunUntilIdle();
  // Moves the clock forward by `span`, firing every timer that falls due on the way at its
  // time, in order, running what each posts before the next.
  void AdvanceBy(Duration span);
  // Runs until idle and no worker is running any more (real time, at most `real_limit`).
  // Returns false when workers were still running at the limit.
  bool Settle(std::chrono::milliseconds real_limit = std::chrono::milliseconds(30000));
  // Settles and fires timers one after the other until `done` holds or the clock has moved
  // by `clock_limit`; returns whether `done` held.
  bool RunUntil(const std::function<bool()>& done, Duration clock_limit = std::chrono::hours(24));

  // Runs `task` to its end (settling, and moving the clock as far as it waits on it, up to a
  // day) and gives its result, or throws its error. Fails the test with std::logic_error when
  // the task never finishes.
  template <class T>
  T RunToCompletion(const Task<T>& task) {
    if (!RunUntil([&task] { return task.done(); })) throw std::logic_error("the task did not finish");
    if constexpr (std::is_void_v<T>) {
      task.Result();
    } else {
      return task.Result();
    }
  }

  // Timers waiting to fire.
  std::size_t PendingTimers() const { return timers_.size(); }

 protected:
  void Wake() override {}

 private:
  struct PendingTimer {
    TimerId id;
    Duration period;  // zero for a one-shot timer
    std::function<void()> fire;
  };
  // Fires the earliest timer due at or before `limit`; returns false when there is none.
  bool FireNextTimer(Duration limit);

  std::deque<std::function<void()>> tasks_;
  std::multimap<Duration, PendingTimer> timers_;  // by due time on this loop's clock
  Duration elapsed_{0};
  WallTime wall_start_;
  TimerId next_timer_ = 1;
};

}  // namespace kelvaro::ui
