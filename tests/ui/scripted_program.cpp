/*
 * Plays the program's side of the channels for client tests. Send decodes, records and answers
 * each call through the current loop, from a responder, a scripted answer or not implemented. A
 * responder returning nothing parks the reply for ReplyLater, which answers the oldest first.
 * CallModule drives the handlers that SetMessageHandler registers, in the other direction.
 */
#include "ui/scripted_program.h"

#include "runtime/loop.h"

namespace kelvaro::ui::test {

void ScriptedProgram::Send(const std::string& channel, const engine::EncodableBytes& message, engine::BinaryReply reply) {
  const auto call = engine::DecodeMethodCall(message.data(), message.size());
  // Stays the answer only when decoding fails, and such a call is not recorded.
  engine::MethodResponse response = engine::MethodResponse::Error("BAD_CALL", "undecodable call");
  if (call) {
    received_.push_back({channel, call->method, call->argument});
    // Responders are looked up before scripted answers, so Respond wins over Answer for the same
    // method.
    const auto responder = responders_.find(call->method);
    if (responder != responders_.end()) {
      std::optional<engine::MethodResponse> answer = responder->second(call->argument);
      if (!answer) {
        // No answer yet: the reply is queued under its method and nothing is sent until ReplyLater
        // takes it.
        waiting_[call->method].push_back(std::move(reply));
        return;
      }
      response = std::move(*answer);
    } else {
      const auto it = answers_.find(call->method);
      response = it != answers_.end() ? it->second : engine::MethodResponse::NotImplemented();
    }
  }
  // Posted rather than called, so the reply never reaches the caller inside Send but only once the
  // loop runs.
  Loop::Current().Post([reply, bytes = engine::EncodeResponse(response)] { reply(bytes); });
}

bool ScriptedProgram::ReplyLater(const std::string& method, const engine::MethodResponse& response) {
  auto it = waiting_.find(method);
  if (it == waiting_.end() || it->second.empty()) return false;
  engine::BinaryReply reply = std::move(it->second.front());
  it->second.pop_front();
  Loop::Current().Post([reply, bytes = engine::EncodeResponse(response)] { reply(bytes); });
  return true;
}

std::size_t ScriptedProgram::Waiting(const std::string& method) const {
  const auto it = waiting_.find(method);
  return it == waiting_.end() ? 0 : it->second.size();
}

std::vector<std::string> ScriptedProgram::Journal() const {
  std::vector<std::string> lines;
  for (const auto& r : received_) {
    std::string line = r.method;
    if (const auto* map = std::get_if<engine::EncodableMap>(&r.argument)) {
      // Only string values of these two keys are appended, tipoCertificado first; any other
      // argument leaves the bare method name.
      for (const char* key : {"tipoCertificado", "userType"}) {
        const auto it = map->find(key);
        if (it != map->end()) {
          if (const auto* text = std::get_if<std::string>(&it->second)) line += " " + *text;
        }
      }
    }
    lines.push_back(line);
  }
  return lines;
}

void ScriptedProgram::SetMessageHandler(const std::string& channel, engine::BinaryHandler handler) {
  if (handler) {
    handlers_[channel] = std::move(handler);
  } else {
    handlers_.erase(channel);
  }
}

std::shared_ptr<std::optional<engine::MethodResponse>> ScriptedProgram::CallModule(const std::string& channel,
                                                                                   const std::string& method,
                                                                                   engine::EncodableValue argument) {
  auto answer = std::make_shared<std::optional<engine::MethodResponse>>();
  const auto it = handlers_.find(channel);
  // With no handler the slot stays empty for good.
  if (it == handlers_.end()) return answer;
  const engine::EncodableBytes bytes = engine::EncodeMethodCall({method, std::move(argument)});
  // The reply may come inside this call or later from the loop; the shared slot outlives this
  // function either way.
  it->second(bytes, [answer](const engine::EncodableBytes& reply) {
    *answer = engine::DecodeResponse(reply.data(), reply.size());
  });
  return answer;
}

}  // namespace kelvaro::ui::test
