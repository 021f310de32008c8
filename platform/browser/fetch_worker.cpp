#include "browser/fetch_worker.h"

#include <mutex>
#include <utility>

#include "browser/main_thread_dispatcher.h"
#include "browser/test_hooks.h"

namespace kelvaro::browser {
namespace {

// Joins the threads of `jobs` that have ended and forgets them; the others stay.
void JoinFinishedJobs(std::vector<FetchWorker::Job>& jobs) {
  for (auto it = jobs.begin(); it != jobs.end();) {
    if (it->finished->load()) {
      it->thread.join();
      it = jobs.erase(it);
    } else {
      ++it;
    }
  }
}

// On Windows closing the request handle ends the blocking WinHTTP call at once, so a cancelled
// thread ends promptly; Wine goes on waiting for the server until the request's time-out. The
// threads of workers that went are kept here until they end, then joined.
class RetiredThreads {
 public:
  void Add(FetchWorker::Job job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  void JoinFinished() {
    std::lock_guard lock(mutex_);
    JoinFinishedJobs(jobs_);
  }
  size_t Count() {
    std::lock_guard lock(mutex_);
    return jobs_.size();
  }
  // At the process's end a thread still blocked ends with the process; waiting for it would only
  // hold the exit up.
  ~RetiredThreads() {
    for (auto& job : jobs_) {
      if (job.finished->load()) {
        job.thread.join();
      } else {
        job.thread.detach();
      }
    }
  }

 private:
  std::mutex mutex_;
  std::vector<FetchWorker::Job> jobs_;
};

RetiredThreads& Retired() {
  static RetiredThreads retired;
  return retired;
}

}  // namespace

size_t RetiredFetchThreads() {
  Retired().JoinFinished();
  return Retired().Count();
}

FetchWorker::FetchWorker() : current_(std::make_shared<Current>()) {}

FetchWorker::~FetchWorker() {
  ++current_->generation;  // no answer is delivered any more
  for (Job& job : jobs_) job.cancellation->Cancel();
  for (Job& job : jobs_) {
    if (job.finished->load()) {
      job.thread.join();
    } else {
      Retired().Add(std::move(job));
    }
  }
  Retired().JoinFinished();
}

void FetchWorker::Start(FetchRequest request, Done done) {
  Cancel();
  Retired().JoinFinished();
  const std::uint64_t generation = current_->generation;
  std::weak_ptr<Current> wanted = current_;
  auto deliver = [wanted, generation, done = std::move(done)](FetchResult result) mutable {
    return PostToMainThread([wanted, generation, done = std::move(done), result = std::move(result)]() mutable {
      const auto current = wanted.lock();
      if (!current || current->generation != generation) return;
      ++current->generation;  // answered: a later Cancel has nothing to drop
      done(std::move(result));
    });
  };
  if (CurrentScriptedFailures().navigation) {
    FetchResult failed;
    failed.error = ERROR_WINHTTP_CANNOT_CONNECT;
    failed.failure = WebErrorStatus::kCannotConnect;
    deliver(std::move(failed));
    return;
  }
  Job job;
  job.cancellation = std::make_shared<FetchCancellation>();
  job.finished = std::make_shared<std::atomic<bool>>(false);
  job.thread = std::thread([request = std::move(request), deliver = std::move(deliver),
                            cancellation = job.cancellation, finished = job.finished]() mutable {
    deliver(FetchPage(request, cancellation.get()));
    finished->store(true);
  });
  jobs_.push_back(std::move(job));
}

void FetchWorker::Cancel() {
  ++current_->generation;
  JoinFinished();
  for (Job& job : jobs_) job.cancellation->Cancel();
}

void FetchWorker::JoinFinished() { JoinFinishedJobs(jobs_); }

}  // namespace kelvaro::browser
