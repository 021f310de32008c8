/*
 * Runs start-up steps under a time limit. Any failure, time-outs included, becomes a printed line
 * plus entries in the start-up error list and log, so the sequence continues.
 */
#include "app/safe_init.h"

#include "app/startup_errors.h"
#include "runtime/diagnostic_print.h"
#include "runtime/errors.h"
#include "runtime/time_limits.h"

namespace kelvaro::ui {

void RecordStartupFailure(const std::string& name, const std::exception_ptr& error) {
  UiError failure = AsUiError(error);
  _appendStartupErrorLog(name, failure.ToString(), failure.stack_trace().ToString());
  // The log is written first because the error is then moved into the list.
  _startupErrors().record(name, _StartupFailure{std::move(failure)});
}

Task<void> _safeInit(std::string name, std::function<Task<void>()> step) {
  std::exception_ptr failure;
  try {
    co_await WithTimeout(step(), kStartupStepLimit, name);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) {
    Print("[startup] " + name + ": OK");
    co_return;
  }
  Print("[startup] " + name + ": FAILED " + DescribeError(failure));
  RecordStartupFailure(name, failure);
}

}  // namespace kelvaro::ui
