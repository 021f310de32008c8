#pragma once
// Whole-file rewrites of one file, one after the other on workers, in the order they were asked
// for, so that an older content never lands after a newer one. Loop thread only.

#include <filesystem>
#include <vector>

#include "runtime/task.h"

namespace kelvaro::ui {

class WriteQueue {
 public:
  // Writes `bytes` atomically once the writes asked for before have ended (whether or not they
  // failed); fails as this write fails.
  Task<void> Write(std::filesystem::path path, std::vector<std::uint8_t> bytes);
  // Finishes when every write asked for so far has ended; never fails.
  Task<void> Drain();

 private:
  Task<void> last_;
};

}  // namespace kelvaro::ui
