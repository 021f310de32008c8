/*
 * Holds the process-wide current loop and the thread-crossing parts that every concrete loop
 * shares: a mutex-guarded inbox that other threads post into, and the worker threads the loop
 * starts. The inbox sits behind a shared pointer and keeps a back pointer to its loop, which the
 * destructor nulls, so a post that comes after destruction is dropped. Each worker lowers a shared
 * counter and sets its own flag when its job ends. Finished threads are joined at the next
 * StartWorker, and concrete loops call JoinWorkers before they go.
 */
#include "runtime/loop.h"

#include <condition_variable>
#include <cstdlib>

namespace kelvaro::ui {
namespace {
// The most recently made live loop. A destructor restores previous_ only while its loop is still
// the current one.
Loop* g_current = nullptr;
}

Loop::Loop()
    : inbox_(std::make_shared<Inbox>()), running_workers_(std::make_shared<std::atomic<int>>(0)) {
  inbox_->loop = this;
  previous_ = g_current;
  g_current = this;
}

Loop::~Loop() {
  {
    std::lock_guard<std::mutex> lock(inbox_->mutex);
    // PostFromAnyThread checks this pointer under the same mutex. A racing post either lands
    // before this point and is cleared with the rest, or sees null and returns.
    inbox_->loop = nullptr;
    inbox_->tasks.clear();
  }
  if (g_current == this) g_current = previous_;
}

Loop& Loop::Current() {
  if (g_current == nullptr) std::abort();
  return *g_current;
}

Loop* Loop::CurrentOrNull() { return g_current; }

void Loop::PostFromAnyThread(std::function<void()> task) {
  // Holds its own reference to the inbox for the whole call.
  auto inbox = inbox_;
  Loop* loop = nullptr;
  {
    std::lock_guard<std::mutex> lock(inbox->mutex);
    if (inbox->loop == nullptr) return;
    inbox->tasks.push_back(std::move(task));
    loop = inbox->loop;
    inbox->ready.notify_all();
    // Woken under the lock so the loop cannot go away in between.
    loop->Wake();
  }
}

bool Loop::DrainInbox() {
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard<std::mutex> lock(inbox_->mutex);
    // Swapping the tasks out under the lock and running them outside it lets a task post more work
    // without deadlocking. Work posted meanwhile waits for the next drain.
    tasks.swap(inbox_->tasks);
  }
  for (auto& task : tasks) task();
  return !tasks.empty();
}

bool Loop::InboxEmpty() const {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  return inbox_->tasks.empty();
}

void Loop::WaitForInbox(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(inbox_->mutex);
  // The predicate returns at once when tasks are already queued and ignores spurious wake-ups. A
  // notify from PostFromAnyThread ends the wait early.
  inbox_->ready.wait_for(lock, timeout, [this] { return !inbox_->tasks.empty(); });
}

void Loop::StartWorker(std::function<void()> job) {
  // Joins the threads of jobs that have already ended, so workers_ holds only jobs that may still
  // be running.
  ReapFinishedWorkers();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  // Counted before the thread exists, so RunningWorkers() cannot read zero while this job is
  // pending.
  running_workers_->fetch_add(1);
  std::thread thread([job = std::move(job), finished, running = running_workers_]() mutable {
    job();
    job = nullptr;  // what the job held goes before the loop learns it has finished
    running->fetch_sub(1);
    finished->store(true);
  });
  workers_.push_back(Worker{std::move(thread), std::move(finished)});
}

void Loop::ReapFinishedWorkers() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    // The flag is the thread's last store, so join here returns almost at once.
    if (it->finished->load()) {
      it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

void Loop::JoinWorkers() {
  // Blocks until every job has returned, whether or not it has finished yet.
  for (auto& worker : workers_) worker.thread.join();
  workers_.clear();
}

}  // namespace kelvaro::ui
