#include "host/method_dispatcher.h"

#include "core/logger.h"
#include "host/channel_errors.h"

namespace kelvaro::channels {

MethodDispatcher& MethodDispatcher::Add(std::string method, Operation operation) {
  operations_.emplace_back(std::move(method), std::move(operation));
  return *this;
}

void MethodDispatcher::Dispatch(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> reply) const {
  Logger::Info(log_prefix_ + call.method);
  for (const auto& [method, operation] : operations_) {
    if (method != call.method) continue;
    // The exception's text stays out of the log and the answer: texts of parsers and readers
    // can quote the input they failed on, which may be a token.
    bool threw = false;
    try {
      operation(call, reply);
    } catch (...) {
      threw = true;
    }
    if (!threw) return;
    Logger::Error("Method " + call.method + " failed with an exception");
    if (reply && !reply->answered()) reply->Error(kInternalError, "Unexpected error in " + call.method);
    return;
  }
  reply->NotImplemented();
}

}  // namespace kelvaro::channels
