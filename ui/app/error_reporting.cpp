/*
 * Adapts UI errors and channel values to the reporting client and reports failures: start-up
 * failures once, from the recorded list, and failed screen tasks whenever they settle. A
 * ReportingRootView sets the file-level client that RunScreenTask reads when a task settles. So
 * only tasks settling while a view lives are sent; with no view they are only printed.
 */
#include "app/error_reporting.h"

#include "app/startup_errors.h"
#include "runtime/diagnostic_print.h"

namespace kelvaro::ui {
namespace {

reporting::ReportingClient* g_root_client = nullptr;

}  // namespace

reporting::ExceptionInfo ExceptionInfoOf(const UiError& error) {
  return {error.kind_name(), error.text(), error.stack_trace().ToString()};
}

// Converts recursively, one JSON value per variant alternative. Map keys become object keys, and
// bytes go through nlohmann's conversion as an array of numbers.
nlohmann::json ToJson(const engine::EncodableValue& value) {
  struct Visitor {
    nlohmann::json operator()(std::monostate) const { return nullptr; }
    nlohmann::json operator()(bool v) const { return v; }
    nlohmann::json operator()(std::int32_t v) const { return v; }
    nlohmann::json operator()(std::int64_t v) const { return v; }
    nlohmann::json operator()(double v) const { return v; }
    nlohmann::json operator()(const std::string& v) const { return v; }
    nlohmann::json operator()(const engine::EncodableBytes& v) const { return nlohmann::json(v); }
    nlohmann::json operator()(const engine::EncodableList& v) const {
      nlohmann::json list = nlohmann::json::array();
      for (const auto& item : v) list.push_back(ToJson(item));
      return list;
    }
    nlohmann::json operator()(const engine::EncodableMap& v) const {
      nlohmann::json map = nlohmann::json::object();
      for (const auto& [key, item] : v) map[key] = ToJson(item);
      return map;
    }
  };
  return std::visit(Visitor{}, static_cast<const engine::EncodableVariant&>(value));
}

void ClientReportingScope::setContext(const std::string& key, const engine::EncodableMap& context) {
  client_.SetContext(key, ToJson(context));
}

void _reportStartupErrors(reporting::ReportingClient& client) {
  for (const auto& [name, failure] : _startupErrors().entries()) {
    std::string problem;
    try {
      if (!client.CaptureException(ExceptionInfoOf(failure.error), reporting::Level::kWarning,
                                   {{"startup.component", name}, {"startup.degraded", "true"}})) {
        // A false return and a thrown exception both end in the printed message below; the loop
        // then goes on with the next entry.
        problem = "the client did not take the event (not running or its queue is full)";
      }
    } catch (const std::exception& e) {
      problem = e.what();
    }
    if (!problem.empty()) {
      Print("[startup] No se pudo reportar " + name + " (" + failure.error.ToString() +
            "): el envío al servicio de reporte de errores falló: " + problem);
    }
  }
}

ReportingRootView::ReportingRootView(reporting::ReportingClient& client) { g_root_client = &client; }

// Clears the shared client whichever view set it last.
ReportingRootView::~ReportingRootView() { g_root_client = nullptr; }

void RunScreenTask(const Task<void>& task, std::string what) {
  // The client is looked up when the task settles, not when it is handed over. So a task started
  // before the root view exists is still reported if it fails afterwards.
  task.OnSettled([what = std::move(what)](const Task<void>& done) {
    if (!done.failed()) return;
    const UiError error = AsUiError(done.error());
    Print("[" + what + "] " + error.ToString());
    if (g_root_client != nullptr) {
      g_root_client->CaptureException(ExceptionInfoOf(error), reporting::Level::kError, {{"task", what}});
    }
  });
}

}  // namespace kelvaro::ui
