#pragma once
// The program's end of the engine boundary: channel handlers of the program and of the module,
// and the calls between them. Every call and every reply crosses through the task runner, so
// nothing is delivered inside the Send, the handler or the reply that caused it.
//
// A call from the module waits in pending_module_calls_ until the program answers; the reply
// the program's handler receives holds only the call's number and a weak link to this
// messenger, so a reply kept after the engine stopped answers nothing instead of reaching an
// unloaded module.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/engine_api.h"
#include "engine/messenger.h"
#include "engine/module_callbacks.h"
#include "engine/task_runner.h"

namespace kelvaro::engine {

class EngineMessenger : public Messenger, public std::enable_shared_from_this<EngineMessenger> {
 public:
  explicit EngineMessenger(TaskRunner* runner) : runner_(runner) {}

  // The program's side.
  void Send(const std::string& channel, const EncodableBytes& message, BinaryReply reply) override;
  void SetMessageHandler(const std::string& channel, BinaryHandler handler) override;

  // The module's side, behind the C api.
  void SendFromModule(const std::string& channel, EncodableBytes message, KelvaroReplySink sink);
  void SetModuleHandler(const std::string& channel, KelvaroMessageHandler handler);
  void RespondFromModule(std::uint64_t responder, EncodableBytes reply);

  // Releases every callback of the module; calls still waiting are never answered.
  void Shutdown();

 private:
  void AnswerModuleCall(std::uint64_t call, EncodableBytes reply);

  TaskRunner* runner_;
  std::map<std::string, std::shared_ptr<BinaryHandler>> program_handlers_;
  std::map<std::string, std::shared_ptr<ModuleCallback<KelvaroMessageHandler>>> module_handlers_;
  std::map<std::uint64_t, std::shared_ptr<ModuleCallback<KelvaroReplySink>>> pending_module_calls_;
  std::map<std::uint64_t, BinaryReply> pending_program_calls_;
  std::uint64_t next_id_ = 1;
  bool shut_down_ = false;
};

}  // namespace kelvaro::engine
