#pragma once
// The user interface's one event loop. Everything of the module (services, screens, channel
// replies) runs on it, on the program's main thread; the engine's tasks and timers drive it in
// the module (EngineLoop) and a test drives it by hand (TestLoop, test_loop.h).
//
// Rules every caller can rely on:
// - Post and timers never run their function inside the call that scheduled it.
// - The functions of a Loop are called on the loop's thread only, with one exception:
//   PostFromAnyThread, which workers use to hand their results back.
// - There is one current loop per process (Loop::Current()); the loop that is created makes
//   itself current and restores the previous one when it is destroyed.
//
// Most code never touches the loop directly: it awaits tasks (task.h), Delay and WithTimeout
// (time_limits.h) and RunOnWorker (worker.h), which all use the current loop.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvaro::ui {

// Durations of the loop: microseconds, the finest step the screens compare times in.
using Duration = std::chrono::microseconds;
// Wall-clock time (what the screens store as "local time" and compare).
using WallClock = std::chrono::system_clock;
using WallTime = WallClock::time_point;
using TimerId = std::uint64_t;

class Loop {
 public:
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;
  virtual ~Loop();

  // The loop of this process. Calling it with no loop alive is a programming error (aborts).
  static Loop& Current();
  static Loop* CurrentOrNull();

  // Runs `task` later, once, on the loop.
  virtual void Post(std::function<void()> task) = 0;
  // Runs `fire` after `delay` (then every `delay` when repeating); returns the timer's id, never 0.
  virtual TimerId StartTimer(Duration delay, bool repeating, std::function<void()> fire) = 0;
  // Cancelling an unknown, fired or already cancelled timer does nothing.
  virtual void CancelTimer(TimerId id) = 0;
  // The wall clock as the loop sees it (the test loop's advances only when the test says so).
  virtual WallTime Now() const = 0;

  // The one thread-safe entry: queues `task` to run on the loop. After the loop has been
  // destroyed the task is dropped (on the calling thread).
  void PostFromAnyThread(std::function<void()> task);

  // Starts blocking work on a thread of its own (use RunOnWorker, worker.h, which brings the
  // result back). The loop waits for running jobs when it is destroyed.
  void StartWorker(std::function<void()> job);
  // Jobs started and not yet returned.
  int RunningWorkers() const { return running_workers_->load(); }

 protected:
  Loop();
  // Makes the loop call DrainInbox() soon, on its own thread. Called from any thread.
  virtual void Wake() = 0;
  // Runs what PostFromAnyThread queued; returns whether anything ran.
  bool DrainInbox();
  bool InboxEmpty() const;
  // Waits (real time) until the inbox has something or `timeout` passes.
  void WaitForInbox(std::chrono::milliseconds timeout);
  // Joins every worker; called by the concrete loops' destructors before they go.
  void JoinWorkers();

 private:
  struct Inbox {
    mutable std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> tasks;
    Loop* loop = nullptr;  // null once the loop is gone
  };
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  void ReapFinishedWorkers();

  std::shared_ptr<Inbox> inbox_;
  std::shared_ptr<std::atomic<int>> running_workers_;
  std::vector<Worker> workers_;
  Loop* previous_ = nullptr;
};

}  // namespace kelvaro::ui
