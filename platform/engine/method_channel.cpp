/*
 * Adapts typed method calls to a messenger's raw byte messages. Incoming bytes are decoded into a
 * MethodCall and handed to the handler along with a MethodResult whose sink encodes the answer.
 * Outgoing calls are encoded, and their reply bytes are decoded back into a MethodResponse.
 */
#include "engine/method_channel.h"

namespace kelvaro::engine {

MethodChannel::MethodChannel(std::shared_ptr<Messenger> messenger, std::string name)
    : messenger_(std::move(messenger)), name_(std::move(name)) {}

MethodChannel::~MethodChannel() {
  // Clears the messenger's handler only when this channel set one, so a channel that only invokes
  // methods leaves the name's handler alone.
  if (has_handler_) messenger_->SetMessageHandler(name_, nullptr);
}

void MethodChannel::SetMethodCallHandler(Handler handler) {
  has_handler_ = static_cast<bool>(handler);
  if (!handler) {
    messenger_->SetMessageHandler(name_, nullptr);
    return;
  }
  messenger_->SetMessageHandler(
      name_, [handler = std::move(handler)](const EncodableBytes& message, BinaryReply reply) {
        auto result = std::make_unique<MethodResult>(
            [reply = std::move(reply)](const MethodResponse& response) { reply(EncodeResponse(response)); });
        std::string reason;
        auto call = DecodeMethodCall(message.data(), message.size(), &reason);
        // A message that fails to decode is still answered, with kMalformedMessageCode, so the
        // sender's reply always fires.
        if (!call) {
          result->Error(kMalformedMessageCode, "The method call could not be decoded: " + reason);
          return;
        }
        handler(*call, std::move(result));
      });
}

void MethodChannel::InvokeMethod(const std::string& method, EncodableValue argument,
                                 ResponseCallback on_response) {
  const EncodableBytes message = EncodeMethodCall(MethodCall{method, std::move(argument)});
  messenger_->Send(name_, message, [on_response = std::move(on_response)](const EncodableBytes& reply) {
    if (!on_response) return;
    std::string reason;
    auto response = DecodeResponse(reply.data(), reply.size(), &reason);
    if (!response) {
      on_response(MethodResponse::Error(kMalformedMessageCode, "The reply could not be decoded: " + reason));
      return;
    }
    on_response(*response);
  });
}

}  // namespace kelvaro::engine
