#pragma once
// The user interface's side of the error-reporting client: errors as its events, the storage
// scope, the report of the steps that failed at start-up, and the root view that, while the app
// tree runs inside it, reports what escapes the screens' tasks. Loop thread only.

#include <string>

#include <nlohmann/json.hpp>

#include "engine/encodable_value.h"
#include "reporting/reporting_client.h"
#include "runtime/errors.h"
#include "runtime/task.h"
#include "services/storage_health_service.h"

namespace kelvaro::ui {

// The error's kind name, text and stack trace.
reporting::ExceptionInfo ExceptionInfoOf(const UiError& error);

// A channel value as JSON (bytes as a list of numbers).
nlohmann::json ToJson(const engine::EncodableValue& value);

// The storage health's tags and context go to the client's scope.
class ClientReportingScope : public ReportingScope {
 public:
  explicit ClientReportingScope(reporting::ReportingClient& client) : client_(client) {}
  void setTag(const std::string& key, const std::string& value) override { client_.SetTag(key, value); }
  void setContext(const std::string& key, const engine::EncodableMap& context) override;

 private:
  reporting::ReportingClient& client_;
};

// Every recorded start-up failure, in the order the steps failed, as a warning with the tags
// "startup.component" = the step and "startup.degraded" = "true". An entry that cannot be
// reported is printed and the others still go. Never fails.
void _reportStartupErrors(reporting::ReportingClient& client);

// The error-reporting client's root view: while one lives, RunScreenTask reports to its client.
class ReportingRootView {
 public:
  explicit ReportingRootView(reporting::ReportingClient& client);
  ~ReportingRootView();
  ReportingRootView(const ReportingRootView&) = delete;
  ReportingRootView& operator=(const ReportingRootView&) = delete;
};

// For a screen's task that nobody awaits: its failure is printed as "[<what>] <error>" and,
// under a ReportingRootView, sent to the error-reporting service as an error with the tag
// "task" = what.
void RunScreenTask(const Task<void>& task, std::string what);

}  // namespace kelvaro::ui
