/*
 * Turns the engine's callback-style method-channel calls into tasks and formats channel values for
 * diagnostic output. CallMethod hands the channel a reply callback that completes a task;
 * InvokeMethod awaits that task and turns the error and not-implemented answers into UiError.
 * DescribeForPrint walks a value recursively, hiding the values of map keys that contain a
 * secret-sounding word.
 */
#include "runtime/channel_call.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "runtime/errors.h"

namespace kelvaro::ui {

using engine::EncodableValue;
using engine::MethodResponse;

Task<MethodResponse> CallMethod(engine::MethodChannel& channel, const std::string& method, EncodableValue argument) {
  TaskCompleter<MethodResponse> completer;
  // The task completes when the reply callback runs, which may be after CallMethod has returned
  // the task.
  channel.InvokeMethod(method, std::move(argument),
                       [completer](const MethodResponse& response) { completer.Complete(response); });
  return completer.task();
}

Task<EncodableValue> InvokeMethod(engine::MethodChannel& channel, const std::string& method, EncodableValue argument) {
  const MethodResponse response = co_await CallMethod(channel, method, std::move(argument));
  // An error answer is checked before a not-implemented one; anything else is taken as success.
  if (response.IsError()) throw UiError::Channel(response.code, response.message);
  if (response.IsNotImplemented()) throw UiError::NotImplemented(method);
  co_return response.value;
}

namespace {

// The key is taken by value so lowering it leaves the map untouched; matching is a substring test,
// so "AccessToken" and "passwordHint" are both redacted.
bool IsSecretKey(std::string key) {
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* word : {"token", "cookie", "secret", "password"}) {
    if (key.find(word) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::string DescribeForPrint(const EncodableValue& value) {
  struct Visitor {
    std::string operator()(std::monostate) const { return "null"; }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(std::int32_t i) const { return std::to_string(i); }
    std::string operator()(std::int64_t i) const { return std::to_string(i); }
    std::string operator()(double d) const {
      char text[32];
      // %g gives short forms: 0.1 prints as "0.1", 1e20 as "1e+20".
      std::snprintf(text, sizeof text, "%g", d);
      return text;
    }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(const engine::EncodableBytes& b) const { return "<" + std::to_string(b.size()) + " bytes>"; }
    std::string operator()(const engine::EncodableList& list) const {
      std::string text = "[";
      for (std::size_t i = 0; i < list.size(); ++i) text += (i ? ", " : "") + DescribeForPrint(list[i]);
      return text + "]";
    }
    std::string operator()(const engine::EncodableMap& map) const {
      std::string text = "{";
      bool first = true;
      for (const auto& [key, item] : map) {
        // Only the value is hidden and the key stays, e.g. {Cookie: [REDACTED], id: 7}; nested
        // lists and maps are described by recursion.
        text += (first ? "" : ", ") + key + ": " + (IsSecretKey(key) ? "[REDACTED]" : DescribeForPrint(item));
        first = false;
      }
      return text + "}";
    }
  };
  // Visiting the underlying variant picks the operator for the alternative held.
  return std::visit(Visitor{}, static_cast<const engine::EncodableVariant&>(value));
}

}  // namespace kelvaro::ui
