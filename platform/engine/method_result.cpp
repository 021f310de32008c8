/*
 * Makes sure each method call gets at most one answer. The first of Success, Error, NotImplemented
 * or the destructor's dropped-reply error reaches the sink, and every later answer is ignored.
 */
#include "engine/method_result.h"

namespace kelvaro::engine {

MethodResult::~MethodResult() {
  if (!answered_) Answer(MethodResponse::Error(kReplyDroppedCode, kReplyDroppedMessage));
}

void MethodResult::Success(EncodableValue value) {
  Answer(MethodResponse::Success(std::move(value)));
}

void MethodResult::Error(std::string code, std::string message, EncodableValue details) {
  Answer(MethodResponse::Error(std::move(code), std::move(message), std::move(details)));
}

void MethodResult::NotImplemented() { Answer(MethodResponse::NotImplemented()); }

void MethodResult::Answer(const MethodResponse& response) {
  if (answered_) return;  // each call is answered once; a second answer is a no-op
  answered_ = true;
  if (sink_) sink_(response);
  // Clearing the sink releases what it captured as soon as the answer is sent.
  sink_ = nullptr;
}

}  // namespace kelvaro::engine
