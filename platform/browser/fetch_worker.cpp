#include "browser/fetch_worker.h"

#include <utility>

#include "browser/main_thread_dispatcher.h"
#include "browser/test_hooks.h"

namespace kelvaro::browser {

FetchWorker::FetchWorker() : current_(std::make_shared<Current>()) {}

FetchWorker::~FetchWorker() {
  ++current_->generation;
  for (Job& job : jobs_) job.cancellation->Cancel();
  for (Job& job : jobs_) job.thread.join();
}

void FetchWorker::Start(FetchRequest request, Done done) {
  Cancel();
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

void FetchWorker::JoinFinished() {
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    if (it->finished->load()) {
      it->thread.join();
      it = jobs_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace kelvaro::browser
