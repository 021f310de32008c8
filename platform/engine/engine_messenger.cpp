/*
 * Numbers each call from one counter shared by both directions and keeps its reply under that
 * number until it is answered. Every handler invocation and every reply is posted through the
 * runner. A call with no handler gets a not-implemented reply along the same path. Shutdown sets
 * shut_down_ and empties every map, so later sends and registrations are dropped and late answers
 * find no pending entry.
 */
#include "engine/engine_messenger.h"

#include "engine/method_codec.h"

namespace kelvaro::engine {
namespace {

EncodableBytes NotImplementedReply() { return EncodeResponse(MethodResponse::NotImplemented()); }

}  // namespace

void EngineMessenger::Send(const std::string& channel, const EncodableBytes& message, BinaryReply reply) {
  if (shut_down_) return;
  const std::uint64_t id = next_id_++;
  pending_program_calls_.emplace(id, std::move(reply));
  // The module's handler is looked up when the task runs, not at Send, so a handler installed in
  // between receives the call. After Shutdown the lookup fails, and the not-implemented answer
  // finds no pending call, so nothing is delivered.
  runner_->PostTask([this, channel, message, id] {
    auto it = module_handlers_.find(channel);
    if (it == module_handlers_.end()) {
      RespondFromModule(id, NotImplementedReply());
      return;
    }
    auto handler = it->second;  // the module may replace its handler while it runs
    handler->get().invoke(handler->get().user, message.data(), message.size(), id);
  });
}

void EngineMessenger::SetMessageHandler(const std::string& channel, BinaryHandler handler) {
  if (shut_down_) return;  // channels of the program may outlive the engine
  if (handler) {
    program_handlers_[channel] = std::make_shared<BinaryHandler>(std::move(handler));
  } else {
    program_handlers_.erase(channel);
  }
}

void EngineMessenger::RespondFromModule(std::uint64_t responder, EncodableBytes reply) {
  auto it = pending_program_calls_.find(responder);
  // Erased before posting, so a second respond with the same number is ignored; the program's
  // reply runs in its own later task.
  if (it == pending_program_calls_.end()) return;  // answered already
  BinaryReply program_reply = std::move(it->second);
  pending_program_calls_.erase(it);
  runner_->PostTask([program_reply = std::move(program_reply), reply = std::move(reply)] {
    if (program_reply) program_reply(reply);
  });
}

void EngineMessenger::SendFromModule(const std::string& channel, EncodableBytes message,
                                     KelvaroReplySink sink) {
  auto owned_sink = OwnCallback(sink);
  if (shut_down_) return;
  const std::uint64_t id = next_id_++;
  pending_module_calls_.emplace(id, std::move(owned_sink));
  runner_->PostTask([this, channel, message = std::move(message), id] {
    auto it = program_handlers_.find(channel);
    if (it == program_handlers_.end()) {
      // A program channel without a handler answers the module at once with not implemented, still
      // through a posted task.
      AnswerModuleCall(id, NotImplementedReply());
      return;
    }
    auto handler = it->second;
    std::weak_ptr<EngineMessenger> weak = weak_from_this();
    (*handler)(message, [weak, id](const EncodableBytes& reply) {
      if (auto self = weak.lock()) self->AnswerModuleCall(id, reply);
    });
  });
}

void EngineMessenger::AnswerModuleCall(std::uint64_t call, EncodableBytes reply) {
  auto it = pending_module_calls_.find(call);
  if (it == pending_module_calls_.end()) return;  // answered already
  auto sink = std::move(it->second);
  pending_module_calls_.erase(it);
  // The sink is invoked from its own task, never inside the program's reply call.
  runner_->PostTask([sink = std::move(sink), reply = std::move(reply)] {
    sink->get().invoke(sink->get().user, reply.data(), reply.size());
  });
}

void EngineMessenger::SetModuleHandler(const std::string& channel, KelvaroMessageHandler handler) {
  auto owned = OwnCallback(handler);
  // A null invoke, or any handler after Shutdown, removes the channel's existing handler instead
  // of installing one.
  if (handler.invoke == nullptr || shut_down_) {
    module_handlers_.erase(channel);
    return;
  }
  module_handlers_[channel] = std::move(owned);
}

void EngineMessenger::Shutdown() {
  shut_down_ = true;
  module_handlers_.clear();
  pending_module_calls_.clear();
  pending_program_calls_.clear();
  program_handlers_.clear();
}

}  // namespace kelvaro::engine
