// The loop, tasks, time limits and workers, on the test loop's clock.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "runtime/diagnostic_print.h"
#include "runtime/errors.h"
#include "runtime/task.h"
#include "runtime/test_loop.h"
#include "runtime/time_limits.h"
#include "runtime/worker.h"
#include "support/debug_output_capture.h"

namespace kelvaro::ui {
namespace {

using namespace std::chrono_literals;

// Writes to the trace before and after its await, so the test can see where the coroutine suspends
// and where it resumes.
Task<int> AddOneLater(Task<int> source, std::string* trace) {
  *trace += "started ";
  const int value = co_await source;
  *trace += "resumed ";
  co_return value + 1;
}

TEST(UiTask, ResumesFromTheLoopNeverInsideTheCompletingCall) {
  TestLoop loop;
  std::string trace;
  TaskCompleter<int> source;
  // The coroutine runs at once until its first co_await, so "started " is already written.
  Task<int> task = AddOneLater(source.task(), &trace);
  EXPECT_EQ(trace, "started ");
  // Complete only queues the resumption; the awaiting coroutine moves on when the loop runs.
  source.Complete(41);
  EXPECT_EQ(trace, "started ") << "resumed inside Complete";
  loop.RunUntilIdle();
  EXPECT_EQ(trace, "started resumed ");
  ASSERT_TRUE(task.done());
  EXPECT_EQ(task.Result(), 42);

  // Awaiting a task that has already finished still goes through the loop.
  trace.clear();
  // Even an already-completed source suspends, so the task is not done until the loop runs.
  Task<int> again = AddOneLater(Completed(1), &trace);
  EXPECT_FALSE(again.done());
  loop.RunUntilIdle();
  EXPECT_EQ(again.Result(), 2);
}

Task<void> FailsWithState() {
  // The await makes the throw happen after a resumption from the loop, so the error has to cross
  // an await to reach its catcher.
  co_await Completed();
  throw UiError::State("store not open");
}

Task<std::string> CatchesWhatItAwaits() {
  try {
    co_await FailsWithState();
  } catch (const UiError& e) {
    // ToString gives the kind's name and the text; the stack trace is kept through the await.
    co_return e.ToString() + (e.stack_trace().empty() ? " without stack" : " with stack");
  }
  co_return "nothing thrown";
}

TEST(UiTask, ErrorsCarryKindTextAndStackThroughAwaits) {
  TestLoop loop;
  EXPECT_EQ(loop.RunToCompletion(CatchesWhatItAwaits()), "StateError: store not open with stack");

  // The stack names the module the error was made in.
  const UiError error = UiError::Argument("bad");
  bool in_this_executable = false;
  for (const auto& frame : error.stack_trace().frames()) {
    // The test executable's module name must show up in at least one frame.
    if (frame.module.find("ui_runtime_tests") != std::string::npos) in_this_executable = true;
  }
  EXPECT_TRUE(in_this_executable) << error.stack_trace().ToString();

  // Foreign exceptions and file-system errors as the user interface describes them.
  EXPECT_EQ(DescribeError(std::make_exception_ptr(std::runtime_error("boom"))), "Error: boom");
  const UiError fs = UiError::FileSystem("cannot open", ERROR_SHARING_VIOLATION);
  // ERROR_SHARING_VIOLATION is 32; the OS error is kept alongside a non-empty system message.
  EXPECT_EQ(fs.os_error().value_or(0), 32u);
  EXPECT_FALSE(fs.os_message().empty());
  EXPECT_EQ(UiError::Channel("ERR", "no").ToString(), "ChannelError: ERR: no");
}

Task<void> SlowStep(Duration length, bool* finished) {
  co_await Delay(length);
  *finished = true;
}

TEST(UiTimeLimits, LimitStopsTheWaitButNotTheWork) {
  TestLoop loop;
  bool finished = false;
  Task<void> limited = WithTimeout(SlowStep(20s, &finished), 10s, "RecordStore");
  // One microsecond short of the limit, the wait is still pending; it fails at exactly 10 s.
  loop.AdvanceBy(10s - 1us);
  EXPECT_FALSE(limited.done());
  loop.AdvanceBy(1us);
  ASSERT_TRUE(limited.failed());
  const UiError error = AsUiError(limited.error());
  EXPECT_EQ(error.kind(), ErrorKind::kTimeout);
  // The label passed to WithTimeout and the limit in milliseconds make up the text.
  EXPECT_EQ(error.text(), "RecordStore timed out after 10000 ms");
  EXPECT_FALSE(finished);
  // The inner step keeps running after the limit and finishes at its own 20 s.
  loop.AdvanceBy(10s);
  EXPECT_TRUE(finished) << "the work was cancelled";

  // Work that finishes in time gives its result, and its limit's timer goes.
  Task<void> quick = WithTimeout(SlowStep(3s, &finished), 10s);
  loop.AdvanceBy(3s);
  ASSERT_TRUE(quick.done());
  EXPECT_FALSE(quick.failed());
  // A step that finishes first leaves no timer of its limit behind.
  EXPECT_EQ(loop.PendingTimers(), 0u);
}

TEST(UiTimeLimits, PeriodicTimerOverHoursAndCancel) {
  TestLoop loop;
  const WallTime start = loop.Now();
  int fires = 0;
  // 8 h / 300 s = 28800 / 300 = 96 fires, exactly at the end of the 8 h.
  Timer timer = Timer::Periodic(300s, [&] { ++fires; });
  loop.AdvanceBy(8h);
  EXPECT_EQ(fires, 96);
  EXPECT_EQ(loop.Now() - start, 8h);
  timer.Cancel();
  loop.AdvanceBy(1h);
  EXPECT_EQ(fires, 96);
  {
    // The timer is destroyed at the end of this scope, which must stop it from ever firing.
    Timer dropped = Timer::OneShot(1s, [&] { ++fires; });
  }
  loop.AdvanceBy(2s);
  EXPECT_EQ(fires, 96) << "a timer fired after its owner was gone";
}

TEST(UiWorkers, ResultsAndErrorsComeBackOnTheLoop) {
  TestLoop loop;
  const auto loop_thread = std::this_thread::get_id();
  std::thread::id worker_thread;
  // The lambda runs on another thread; its value reaches the Task through the loop.
  Task<int> value = RunOnWorker([&worker_thread] {
    worker_thread = std::this_thread::get_id();
    return 7;
  });
  // An exception thrown on the worker becomes a failed task that keeps the UiError's OS error.
  Task<void> failing = RunOnWorker([] { throw UiError::FileSystem("locked", ERROR_LOCK_VIOLATION); });
  bool continued_on_loop = false;
  // OnSettled callbacks run on the loop's thread, not on the worker's thread.
  value.OnSettled([&](const Task<int>&) { continued_on_loop = std::this_thread::get_id() == loop_thread; });
  ASSERT_TRUE(loop.Settle());
  EXPECT_EQ(value.Result(), 7);
  EXPECT_NE(worker_thread, loop_thread);
  EXPECT_TRUE(continued_on_loop);
  ASSERT_TRUE(failing.failed());
  EXPECT_EQ(AsUiError(failing.error()).os_error().value_or(0), static_cast<std::uint32_t>(ERROR_LOCK_VIOLATION));
}

TEST(UiWorkers, LimitFiresWhileTheWorkerIsStillBlocked) {
  TestLoop loop;
  std::atomic<bool> release{false};
  bool work_done = false;
  // The worker blocks, polling every millisecond, until the test releases it.
  Task<int> work = RunOnWorker([&release] {
    while (!release.load()) std::this_thread::sleep_for(1ms);
    return 5;
  });
  work.OnSettled([&](const Task<int>&) { work_done = true; });
  // The limit runs on the test clock, so it fails after 3 s even though the worker is still
  // blocked and still counted as running.
  Task<int> limited = WithTimeout(work, 3s);
  loop.AdvanceBy(3s);
  ASSERT_TRUE(limited.failed());
  EXPECT_EQ(loop.RunningWorkers(), 1);
  // Once released, the work itself still completes and its OnSettled callback runs.
  release = true;
  ASSERT_TRUE(loop.Settle());
  EXPECT_TRUE(work_done);
  EXPECT_EQ(work.Result(), 5);
}

TEST(UiPrint, LinesReachTheDebuggerOutput) {
  test::DebugOutputCapture capture;
  // Print adds a line end, and UTF-8 bytes reach the debugger output unchanged.
  Print("[startup] AppPrefs: OK");
  Print("[prefs] idioma: eu \xC3\xB1");
  EXPECT_NE(capture.All().find("[startup] AppPrefs: OK\n"), std::string::npos) << capture.All();
  EXPECT_NE(capture.All().find("[prefs] idioma: eu \xC3\xB1\n"), std::string::npos) << capture.All();
}

}  // namespace
}  // namespace kelvaro::ui
