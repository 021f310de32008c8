#include "services/write_queue.h"

#include "runtime/worker.h"
#include "services/file_io.h"

namespace kelvaro::ui {
namespace {

Task<void> AfterPrevious(Task<void> previous) {
  if (!previous.valid()) co_return;
  try {
    co_await previous;
  } catch (...) {
    // The earlier write's caller has its failure; this one goes ahead.
  }
}

Task<void> WriteAfter(Task<void> previous, std::filesystem::path path, std::vector<std::uint8_t> bytes) {
  co_await AfterPrevious(std::move(previous));
  // A statement of its own: GCC 12 destroys the captures of a lambda inside a co_await twice.
  auto work = RunOnWorker([path = std::move(path), bytes = std::move(bytes)] { WriteFileAtomically(path, bytes); });
  co_await work;
}

}  // namespace

Task<void> WriteQueue::Write(std::filesystem::path path, std::vector<std::uint8_t> bytes) {
  last_ = WriteAfter(last_, std::move(path), std::move(bytes));
  return last_;
}

Task<void> WriteQueue::Drain() { return AfterPrevious(last_); }

}  // namespace kelvaro::ui
