#pragma once
// The program's end of both channels for the clients' tests: every call goes through the
// engine's standard codec both ways, is recorded, and is answered from the loop with the
// answer scripted for its method (not implemented when there is none).

#include <map>
#include <memory>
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

  void Answer(const std::string& method, engine::MethodResponse response) { answers_[method] = std::move(response); }
  const std::vector<Received>& received() const { return received_; }

  void Send(const std::string& channel, const engine::EncodableBytes& message, engine::BinaryReply reply) override;
  void SetMessageHandler(const std::string&, engine::BinaryHandler) override {}

 private:
  std::map<std::string, engine::MethodResponse> answers_;
  std::vector<Received> received_;
};

}  // namespace kelvaro::ui::test
