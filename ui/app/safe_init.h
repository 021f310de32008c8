#pragma once
// One guarded start-up step: it may fail or hang, start-up goes on either way.

#include <functional>
#include <string>

#include "runtime/task.h"

namespace kelvaro::ui {

inline constexpr Duration kStartupStepLimit = std::chrono::seconds(10);

// Runs `step` and waits for it at most 10 seconds; prints "[startup] <name>: OK", or on an
// error or the time-out "[startup] <name>: FAILED <error>", records the failure under the name
// and appends it to the start-up error log. A step that ran out of time is not stopped: its work
// may still finish later. Never fails.
Task<void> _safeInit(std::string name, std::function<Task<void>()> step);

// Records a failure as a failed step does (map and error log), without printing.
void RecordStartupFailure(const std::string& name, const std::exception_ptr& error);

}  // namespace kelvaro::ui
