/*
 * Prints the failure of a task nobody awaits, prefixed with its bracketed label.
 */
#include "runtime/task.h"

#include "runtime/diagnostic_print.h"
#include "runtime/errors.h"

namespace kelvaro::ui {

void RunDetached(const Task<void>& task, std::string what) {
  task.OnSettled([what = std::move(what)](const Task<void>& done) {
    if (done.failed()) Print("[" + what + "] " + DescribeError(done.error()));
  });
}

}  // namespace kelvaro::ui
