/*
 * Records the program's side of the module's channels. Send decodes each outgoing call, stores it
 * in calls_ and the shared journal, and posts the scripted or default answer to the current loop,
 * so replies arrive only when the test runs that loop. SetMessageHandler keeps the module's
 * handlers by channel, and CallModule invokes one directly and returns whatever reply it gave by
 * then.
 */
#include "recording_program.h"

#include <memory>

#include "runtime/loop.h"

namespace kelvaro::ui::test {

std::vector<engine::EncodableValue> RecordingProgram::Arguments(const std::string& channel,
                                                                const std::string& method) const {
  std::vector<engine::EncodableValue> arguments;
  for (const Call& call : calls_) {
    // Only calls that match both channel and method are collected, in the order they were sent.
    if (call.channel == channel && call.method == method) arguments.push_back(call.argument);
  }
  return arguments;
}

void RecordingProgram::Send(const std::string& channel, const engine::EncodableBytes& message,
                            engine::BinaryReply reply) {
  const auto call = engine::DecodeMethodCall(message.data(), message.size());
  // An undecodable message is neither recorded nor journaled, yet it still receives a BAD_CALL
  // error reply.
  engine::MethodResponse response = engine::MethodResponse::Error("BAD_CALL", "undecodable call");
  if (call) {
    calls_.push_back({channel, call->method, call->argument});
    journal_.push_back(channel + " " + call->method);
    const auto it = answers_.find({channel, call->method});
    response = it != answers_.end() ? it->second : engine::MethodResponse::Success(true);
  }
  // The response is encoded now and the reply is posted rather than called, so a caller never
  // receives its answer inside Send.
  Loop::Current().Post([reply, bytes = engine::EncodeResponse(response)] { reply(bytes); });
}

void RecordingProgram::SetMessageHandler(const std::string& channel, engine::BinaryHandler handler) {
  // An empty handler removes the channel, and HasHandler then reports it as missing.
  if (handler) {
    handlers_[channel] = std::move(handler);
  } else {
    handlers_.erase(channel);
  }
}

std::optional<engine::MethodResponse> RecordingProgram::CallModule(const std::string& channel,
                                                                   const std::string& method,
                                                                   engine::EncodableValue argument) {
  const auto it = handlers_.find(channel);
  if (it == handlers_.end()) return std::nullopt;
  // The answer is shared with the reply callback because the handler may keep that callback and
  // run it after this method returns; in that case the value returned here is still empty.
  auto answer = std::make_shared<std::optional<engine::MethodResponse>>();
  it->second(engine::EncodeMethodCall({method, std::move(argument)}), [answer](const engine::EncodableBytes& reply) {
    *answer = engine::DecodeResponse(reply.data(), reply.size());
  });
  return *answer;
}

}  // namespace kelvaro::ui::test
