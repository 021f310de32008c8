#pragma once
// The program's end of every channel the module speaks on, for the application's tests: each call
// goes through the standard codec, is written into one journal shared with the test ("<channel>
// <method>"), and is answered from the loop as scripted (success true by default). Calls from the
// program to the module (tray events, the status channel) reach the handlers the module set.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/messenger.h"
#include "engine/method_codec.h"

namespace kelvaro::ui::test {

class RecordingProgram : public engine::Messenger {
 public:
  struct Call {
    std::string channel;
    std::string method;
    engine::EncodableValue argument;
  };

  explicit RecordingProgram(std::vector<std::string>& journal) : journal_(journal) {}

  void Answer(const std::string& channel, const std::string& method, engine::MethodResponse response) {
    answers_[{channel, method}] = std::move(response);
  }
  const std::vector<Call>& calls() const { return calls_; }
  // The calls of one method, in order.
  std::vector<engine::EncodableValue> Arguments(const std::string& channel, const std::string& method) const;
  void ClearCalls() { calls_.clear(); }

  void Send(const std::string& channel, const engine::EncodableBytes& message, engine::BinaryReply reply) override;
  void SetMessageHandler(const std::string& channel, engine::BinaryHandler handler) override;

  // Calls the module's handler of `channel`; the answer once the handler has given it (run the
  // loop when it answers later), null while none came or when there is no handler.
  std::optional<engine::MethodResponse> CallModule(const std::string& channel, const std::string& method,
                                                   engine::EncodableValue argument = {});
  bool HasHandler(const std::string& channel) const { return handlers_.count(channel) != 0; }

 private:
  std::vector<std::string>& journal_;
  std::map<std::pair<std::string, std::string>, engine::MethodResponse> answers_;
  std::map<std::string, engine::BinaryHandler> handlers_;
  std::vector<Call> calls_;
};

}  // namespace kelvaro::ui::test
