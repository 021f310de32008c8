#include "ui/scripted_program.h"

#include "runtime/loop.h"

namespace kelvaro::ui::test {

void ScriptedProgram::Send(const std::string& channel, const engine::EncodableBytes& message, engine::BinaryReply reply) {
  const auto call = engine::DecodeMethodCall(message.data(), message.size());
  engine::MethodResponse response = engine::MethodResponse::Error("BAD_CALL", "undecodable call");
  if (call) {
    received_.push_back({channel, call->method, call->argument});
    const auto it = answers_.find(call->method);
    response = it != answers_.end() ? it->second : engine::MethodResponse::NotImplemented();
  }
  Loop::Current().Post([reply, bytes = engine::EncodeResponse(response)] { reply(bytes); });
}

}  // namespace kelvaro::ui::test
