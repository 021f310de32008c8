#include "host/method_dispatcher.h"

#include <exception>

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
    std::string failure;
    try {
      operation(call, reply);
      return;
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown exception";
    }
    Logger::Error("Method " + call.method + " failed with an exception: " + failure);
    if (reply && !reply->answered()) reply->Error(kInternalError, failure);
    return;
  }
  reply->NotImplemented();
}

}  // namespace kelvaro::channels
