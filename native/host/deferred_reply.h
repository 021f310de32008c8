#pragma once
// A reply that an operation answers later, from a completion on the main thread. The handler
// moves its reply in and keeps no copy; the completion captures the DeferredReply (copies share
// the one reply). The reply answers once: later answers are ignored. When the last copy goes
// without an answer (a completion that never runs, or drops it), the caller still gets an
// error of the channel itself, so the user interface never waits forever.

#include <memory>
#include <string>

#include "engine/method_result.h"

namespace kelvaro::channels {

class DeferredReply {
 public:
  explicit DeferredReply(std::unique_ptr<engine::MethodResult> reply) : reply_(std::move(reply)) {}

  void Success(engine::EncodableValue value = {}) const { reply_->Success(std::move(value)); }
  // Error replies of the handlers have null details.
  void Error(std::string code, std::string message) const { reply_->Error(std::move(code), std::move(message)); }
  void NotImplemented() const { reply_->NotImplemented(); }
  bool answered() const { return reply_->answered(); }

 private:
  std::shared_ptr<engine::MethodResult> reply_;
};

}  // namespace kelvaro::channels
