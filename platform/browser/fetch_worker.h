#pragma once
// The fetcher of a browser view: each request on a thread of the worker's own, its answer handed
// back through the main thread's message loop. The worker owns its threads: a request that is
// replaced or cancelled is stopped (its WinHTTP handle closed) and its thread joined once it
// ends; the worker's destruction cancels whatever still runs and joins every thread that has
// ended. A thread whose blocking call did not end at the cancel goes to the process's retired
// fetch threads, which join it once it ends, so the main thread never waits out a server's
// silence. Main thread only, but for the threads themselves.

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

  // One request's thread.
  struct Job {
    std::thread thread;
    std::shared_ptr<FetchCancellation> cancellation;
    std::shared_ptr<std::atomic<bool>> finished;
  };

 private:
  // Which request's answer is still wanted; the posted answers of the others are dropped.
  struct Current {
    std::uint64_t generation = 0;
  };
  void JoinFinished();

  std::shared_ptr<Current> current_;
  std::vector<Job> jobs_;
};

// Threads of workers that went while their request still blocked, not joined yet (joined as
// each worker starts a request or goes).
size_t RetiredFetchThreads();

}  // namespace kelvaro::browser
