#pragma once
// One event for the error-reporting service and its JSON form. Platform-neutral.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvaro::reporting {

enum class Level { kDebug, kInfo, kWarning, kError, kFatal };

// "debug", "info", "warning", "error", "fatal".
std::string_view LevelName(Level level);

// An error as the module's runtime hands it over: its kind (the error's type), its text and its
// stack trace as text, one frame a line, innermost first.
struct ExceptionInfo {
  std::string kind;
  std::string text;
  std::string stack_trace;
};

using Tags = std::map<std::string, std::string>;
// A context is a named JSON object ("storage": {"status": "ok", ...}).
using Contexts = std::map<std::string, nlohmann::json>;

struct Event {
  std::string event_id;   // 32 lower-case hexadecimal digits
  std::string timestamp;  // UTC, "2026-12-16T02:49:09.123Z"
  Level level = Level::kError;
  ExceptionInfo exception;
  Tags tags;
  Contexts contexts;
  std::string environment;
  std::string release;
};

// The stack trace's frames: its non-empty lines without surrounding blanks.
std::vector<std::string> StackFrames(std::string_view stack_trace);

// {"event_id", "timestamp", "level", "platform": "native", "environment", "release",
//  "exception": {"values": [{"type", "value", "stacktrace": {"frames": [{"index", "text"}]}}]},
//  "tags": {...}, "contexts": {...}}
std::string EventJson(const Event& event);

}  // namespace kelvaro::reporting
