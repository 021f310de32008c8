/*
 * Formats the parameters as text and logs it through AnalyticsService. For example,
 * {{"a","1"},{"b","2"}} gives "{a: 1, b: 2}", and no parameters gives "{}".
 */
#include "screens/diagnostic_events.h"

#include "services/analytics_service.h"

namespace kelvaro::ui {

void LogDiagnosticEvent(const std::string& name, const DiagnosticParameters& parameters) {
  std::string text = "{";
  for (const auto& [key, value] : parameters) {
    // Past the opening brace, a separator goes before each later pair.
    if (text.size() > 1) text += ", ";
    text += key + ": " + value;
  }
  text += "}";
  AnalyticsService::instance().logEvent(name, text);
}

}  // namespace kelvaro::ui
