#pragma once
// Dispatch of a channel handler: the call's method name is logged, then compared with the
// handler's operation names in their fixed order by exact, case-sensitive equality; the first
// equal one runs and no other is tried; a name equal to none is answered as not implemented.
//
// An operation gets the reply by reference: it answers it, or moves it out into a
// DeferredReply and answers later. No exception leaves an operation: one that escapes is
// logged and, when the reply is still held and unanswered, answered with INTERNAL_ERROR
// "Unexpected error in " + the method name.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/method_codec.h"
#include "engine/method_result.h"

namespace kelvaro::channels {

using Operation =
    std::function<void(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult>& reply)>;

class MethodDispatcher {
 public:
  // log_prefix starts the INFO line of every call ("Method called: ").
  explicit MethodDispatcher(std::string log_prefix) : log_prefix_(std::move(log_prefix)) {}

  // Appends an operation at the end of the order.
  MethodDispatcher& Add(std::string method, Operation operation);

  void Dispatch(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> reply) const;

 private:
  std::string log_prefix_;
  std::vector<std::pair<std::string, Operation>> operations_;
};

}  // namespace kelvaro::channels
