#pragma once
// Diagnostic events of the settings page and the problem report: printed, never sent anywhere.

#include <string>
#include <utility>
#include <vector>

namespace kelvaro::ui {

// Hands the event to AnalyticsService with its parameters written as "{key: value, ...}", in the
// order given.
using DiagnosticParameters = std::vector<std::pair<std::string, std::string>>;
void LogDiagnosticEvent(const std::string& name, const DiagnosticParameters& parameters = {});

}  // namespace kelvaro::ui
