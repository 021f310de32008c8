#pragma once
// What start-up remembers of the steps that failed: one entry per step name, in the order the
// steps first failed (a name that fails again keeps its place and holds the later failure), and
// the start-up error log "kl_startup_errors.log" in the temporary folder that nothing reads but
// a person looking for why a start went wrong. Loop thread only.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "runtime/errors.h"
#include "runtime/loop.h"

namespace kelvaro::ui {

// One failed step: the error, which carries its stack trace.
struct _StartupFailure {
  UiError error;
  const StackTrace& stackTrace() const { return error.stack_trace(); }
};

class StartupErrors {
 public:
  using Entry = std::pair<std::string, _StartupFailure>;

  void record(const std::string& name, _StartupFailure failure);
  const std::vector<Entry>& entries() const { return entries_; }
  const _StartupFailure* find(const std::string& name) const;
  bool empty() const { return entries_.empty(); }
  void clear() { entries_.clear(); }

 private:
  std::vector<Entry> entries_;
};

// The process's map.
StartupErrors& _startupErrors();

// The folder of TEMP, else TMP, else "." (an unset or empty variable does not count), then "/"
// and "kl_startup_errors.log".
std::filesystem::path StartupErrorLogPath();

// One record: "[<local time, ISO 8601 with fractions, no zone>] <name> FAILED: <error>\n<stack>\n---\n",
// appended in text mode and flushed. A failure to write is ignored.
void _appendStartupErrorLog(const std::string& name, const std::string& error, const std::string& stackTrace);

// "2026-12-16T04:05:06.123456" for a wall time, in the local time zone.
std::string LocalIsoTime(WallTime time);

}  // namespace kelvaro::ui
