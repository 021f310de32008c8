/*
 * An in-process channel for calling a dispatcher through the engine's method channel and codec.
 * Start encodes the call and hands it to QueueMessenger::Send, which only posts a task. That task
 * finds the channel's handler, and the handler's reply is posted once more, so nothing runs inside
 * Send. PendingReply::Wait pumps this thread's messages until the shared State holds a response.
 * The constructor gives the MethodChannel a call handler that forwards to dispatcher_.
 */
#include "channel_harness.h"

#include <gtest/gtest.h>

#include <map>

#include "support/message_pump.h"

namespace kelvaro::test {

// Both ends of the channel in this process: a message to a channel is handed to its handler
// from the message loop, and so is the handler's reply to the caller.
class ChannelHarness::QueueMessenger : public engine::Messenger {
 public:
  void Send(const std::string& channel, const engine::EncodableBytes& message,
            engine::BinaryReply reply) override {
    // The channel name and the message are copied into the task, so the caller's buffers need not
    // outlive Send.
    runner_.PostTask([this, channel, message, reply = std::move(reply)]() mutable {
      auto found = handlers_.find(channel);
      if (found == handlers_.end()) {
        // A channel with no handler still gets exactly one answer, an encoded not-implemented
        // response.
        reply(engine::EncodeResponse(engine::MethodResponse::NotImplemented()));
        return;
      }
      // The reply travels back through the loop as well.
      found->second(message, [this, reply](const engine::EncodableBytes& answer) {
        // The handler's answer is posted as a separate task, so the caller's reply runs from the
        // loop and never inside the handler.
        runner_.PostTask([reply, answer] { reply(answer); });
      });
    });
  }

  void SetMessageHandler(const std::string& channel, engine::BinaryHandler handler) override {
    // A null handler unregisters the channel, so later sends get not-implemented.
    if (handler) {
      handlers_[channel] = std::move(handler);
    } else {
      handlers_.erase(channel);
    }
  }

  engine::TaskRunner& runner() { return runner_; }

 private:
  engine::TaskRunner runner_;
  std::map<std::string, engine::BinaryHandler> handlers_;
};

std::optional<engine::MethodResponse> PendingReply::Wait(unsigned timeout_ms) const {
  // The predicate holds its own copy of the shared state.
  auto state = state_;
  PumpMessagesUntil([state] { return state->response.has_value(); }, timeout_ms);
  return state->response;
}

ChannelHarness::ChannelHarness(std::string channel_name, channels::MethodDispatcher dispatcher)
    : messenger_(std::make_shared<QueueMessenger>()),
      dispatcher_(std::move(dispatcher)),
      name_(std::move(channel_name)) {
  program_side_ = std::make_unique<engine::MethodChannel>(messenger_, name_);
  program_side_->SetMethodCallHandler(
      [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> reply) {
        dispatcher_.Dispatch(call, std::move(reply));
      });
}

ChannelHarness::~ChannelHarness() = default;

PendingReply ChannelHarness::Start(const std::string& method, engine::EncodableValue argument) {
  PendingReply pending;
  auto state = pending.state_;
  engine::MethodCall call{method, std::move(argument)};
  messenger_->Send(name_, engine::EncodeMethodCall(call), [state](const engine::EncodableBytes& bytes) {
    // Every reply is counted, so a test can detect a second answer through answer_count.
    ++state->count;
    auto decoded = engine::DecodeResponse(bytes.data(), bytes.size());
    // Bytes that cannot be decoded still set a response, as a malformed-message error.
    state->response = decoded ? *decoded
                              : engine::MethodResponse::Error(engine::kMalformedMessageCode, "undecodable");
  });
  return pending;
}

engine::MethodResponse ChannelHarness::Call(const std::string& method, engine::EncodableValue argument,
                                            unsigned timeout_ms) {
  auto response = Start(method, std::move(argument)).Wait(timeout_ms);
  EXPECT_TRUE(response.has_value()) << method << " was not answered within " << timeout_ms << " ms";
  // The NO_REPLY error is only a value to return after the expectation above has already failed.
  return response.value_or(engine::MethodResponse::Error("NO_REPLY", "not answered"));
}

}  // namespace kelvaro::test
