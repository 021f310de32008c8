#pragma once
// The program's end of both channels for the clients' tests: every call goes through the
// engine's standard codec both ways, is recorded, and is answered from the loop with the
// answer scripted for its method (not implemented when there is none).

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/messenger.h"
#include "engine/method_codec.h"

namespace kelvaro::ui::test {

class ScriptedProgram : public engine::Messenger {
 public:
  struct Received {
    std::string channel;
    std::string method;
    engine::EncodableValue argument;
  };

  // The answer of each call, from its argument; nothing keeps the reply for ReplyLater, as the
  // program keeps a deferred reply. Takes the place of Answer for that method.
  using Responder = std::function<std::optional<engine::MethodResponse>(const engine::EncodableValue& argument)>;

  void Answer(const std::string& method, engine::MethodResponse response) { answers_[method] = std::move(response); }
  void Respond(const std::string& method, Responder responder) { responders_[method] = std::move(responder); }
  // Answers the oldest kept reply of `method` (from the loop); false when none waits.
  bool ReplyLater(const std::string& method, const engine::MethodResponse& response);
  std::size_t Waiting(const std::string& method) const;
  const std::vector<Received>& received() const { return received_; }
  // The methods received, in order, with the argument's "tipoCertificado" or "userType" after a
  // space when it has one ("desactivarCertificado CIUDADANO").
  std::vector<std::string> Journal() const;
  void ClearReceived() { received_.clear(); }

  void Send(const std::string& channel, const engine::EncodableBytes& message, engine::BinaryReply reply) override;
  void SetMessageHandler(const std::string& channel, engine::BinaryHandler handler) override;

  // Calls the module's handler of `channel` as the program would; the answer once it came (run
  // the loop when it answers later), null while none came or when there is no handler.
  std::shared_ptr<std::optional<engine::MethodResponse>> CallModule(const std::string& channel,
                                                                    const std::string& method,
                                                                    engine::EncodableValue argument = {});

 private:
  std::map<std::string, engine::MethodResponse> answers_;
  std::map<std::string, Responder> responders_;
  std::map<std::string, std::deque<engine::BinaryReply>> waiting_;
  std::map<std::string, engine::BinaryHandler> handlers_;
  std::vector<Received> received_;
};

}  // namespace kelvaro::ui::test
