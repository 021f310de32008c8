/*
 * A single process-wide instance whose only work is printing each event's name and parameters;
 * nothing leaves the process.
 */
#include "services/analytics_service.h"

#include "runtime/diagnostic_print.h"

namespace kelvaro::ui {

AnalyticsService& AnalyticsService::instance() {
  static AnalyticsService service;
  return service;
}

void AnalyticsService::logEvent(const std::string& name, const std::string& parameters) {
  Print("AnalyticsService: Logging event: " + name + " with params: " + parameters);
}

}  // namespace kelvaro::ui
