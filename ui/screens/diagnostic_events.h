#pragma once
// Diagnostic events of the settings page and the problem report: printed, never sent anywhere.

#include <map>
#include <string>

namespace kelvaro::ui {

// Hands the event to AnalyticsService with its parameters written as "{key: value, ...}".
void LogDiagnosticEvent(const std::string& name, const std::map<std::string, std::string>& parameters = {});

}  // namespace kelvaro::ui
