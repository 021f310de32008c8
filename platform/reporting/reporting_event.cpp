/*
 * Turns an Event into the compact JSON body that the reporting client posts. The level becomes its
 * name, the stack-trace text is cut into trimmed frames numbered from 0, and the contexts and tags
 * sit beside the single exception value.
 */
#include "reporting/reporting_event.h"

namespace kelvaro::reporting {

std::string_view LevelName(Level level) {
  switch (level) {
    case Level::kDebug: return "debug";
    case Level::kInfo: return "info";
    case Level::kWarning: return "warning";
    case Level::kError: return "error";
    case Level::kFatal: return "fatal";
  }
  // Reached only for a value outside the five enumerators, such as one cast from an integer, which
  // is then reported as an error.
  return "error";
}

std::vector<std::string> StackFrames(std::string_view stack_trace) {
  std::vector<std::string> frames;
  while (!stack_trace.empty()) {
    const size_t end = stack_trace.find('\n');
    std::string_view line = stack_trace.substr(0, end);
    // A last line without a trailing newline is still taken: its end is npos, so the rest becomes
    // empty and the loop stops after it.
    stack_trace = end == std::string_view::npos ? std::string_view() : stack_trace.substr(end + 1);
    const size_t first = line.find_first_not_of(" \t\r");
    // Lines holding only spaces, tabs or carriage returns give no frame, so "  a\r\n\n b " yields
    // just "a" and "b".
    if (first == std::string_view::npos) continue;
    const size_t last = line.find_last_not_of(" \t\r");
    frames.emplace_back(line.substr(first, last - first + 1));
  }
  return frames;
}

std::string EventJson(const Event& event) {
  using Json = nlohmann::json;
  Json frames = Json::array();
  int index = 0;
  for (const std::string& frame : StackFrames(event.exception.stack_trace)) {
    frames.push_back({{"index", index++}, {"text", frame}});
  }
  // Started as an object so that an event without contexts sends {} rather than null.
  Json contexts = Json::object();
  for (const auto& [name, value] : event.contexts) contexts[name] = value;
  const Json body = {
      {"event_id", event.event_id},
      {"timestamp", event.timestamp},
      {"level", LevelName(event.level)},
      {"platform", "native"},
      {"environment", event.environment},
      {"release", event.release},
      {"exception",
       {{"values", Json::array({{{"type", event.exception.kind},
                                 {"value", event.exception.text},
                                 {"stacktrace", {{"frames", frames}}}}})}}},
      {"tags", event.tags},
      {"contexts", contexts},
  };
  // An error text holding bytes that are not UTF-8 must still be reported.
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace kelvaro::reporting
