#pragma once
// Diagnostic events of the screens. Nothing is sent anywhere: each event is only printed.

#include <string>

namespace kelvaro::ui {

class AnalyticsService {
 public:
  static AnalyticsService& instance();
  // Prints "AnalyticsService: Logging event: <name> with params: <parameters>".
  void logEvent(const std::string& name, const std::string& parameters = "{}");

 private:
  AnalyticsService() = default;
};

}  // namespace kelvaro::ui
