#pragma once
// The reply object of one method call, owned by whoever handles the call. It answers at most
// once: later answers are ignored. If it is destroyed without an answer it answers the caller
// with kReplyDroppedCode itself, so a caller never waits forever for a handler that lost its
// reply. Where the answer goes (and that it arrives asynchronously) is up to the sink the
// channel gives it.

#include <functional>
#include <string>

#include "engine/method_codec.h"

namespace kelvaro::engine {

class MethodResult {
 public:
  using Sink = std::function<void(const MethodResponse&)>;

  explicit MethodResult(Sink sink) : sink_(std::move(sink)) {}
  MethodResult(const MethodResult&) = delete;
  MethodResult& operator=(const MethodResult&) = delete;
  ~MethodResult();

  void Success(EncodableValue value = {});
  void Error(std::string code, std::string message, EncodableValue details = {});
  void NotImplemented();

  bool answered() const { return answered_; }

 private:
  void Answer(const MethodResponse& response);

  Sink sink_;
  bool answered_ = false;
};

}  // namespace kelvaro::engine
