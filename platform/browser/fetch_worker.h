#pragma once
// The fetcher of a browser view: each request on a thread of the worker's own, its answer handed
// back through the main thread's message loop. The worker owns its threads: a request that is
// replaced or cancelled is stopped (its WinHTTP handle closed) and its thread joined once it
// ends, and the worker's destruction cancels and joins whatever still runs, so no thread outlives
// the view that started it. Main thread only, but for the threads themselves.

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "browser/fetcher.h"
#include "browser/page_fetcher.h"

namespace kelvaro::browser {

class FetchWorker final : public Fetcher {
 public:
  FetchWorker();
  ~FetchWorker() override;
  FetchWorker(const FetchWorker&) = delete;
  FetchWorker& operator=(const FetchWorker&) = delete;

  void Start(FetchRequest request, Done done) override;
  void Cancel() override;

  // Threads started and not joined yet (for tests: a finished request leaves none behind for
  // long).
  size_t ThreadsHeld() const { return jobs_.size(); }

 private:
  struct Job {
    std::thread thread;
    std::shared_ptr<FetchCancellation> cancellation;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  // Which request's answer is still wanted; the posted answers of the others are dropped.
  struct Current {
    std::uint64_t generation = 0;
  };
  void JoinFinished();

  std::shared_ptr<Current> current_;
  std::vector<Job> jobs_;
};

}  // namespace kelvaro::browser
