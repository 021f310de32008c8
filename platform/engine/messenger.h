#pragma once
// Where method channels send and receive their encoded messages. The program side (the engine)
// and the user-interface module each implement it over their end of the engine boundary; both
// deliver every message and every reply later, from the message loop, never inside Send or
// inside the reply call.

#include <functional>
#include <string>

#include "engine/encodable_value.h"

namespace kelvaro::engine {

// Answers one message; only the first call counts.
using BinaryReply = std::function<void(const EncodableBytes& reply)>;
using BinaryHandler = std::function<void(const EncodableBytes& message, BinaryReply reply)>;

class Messenger {
 public:
  virtual ~Messenger() = default;
  // reply receives the other side's encoded reply exactly once.
  virtual void Send(const std::string& channel, const EncodableBytes& message, BinaryReply reply) = 0;
  // Replaces the handler of a channel; an empty handler removes it. Messages to a channel
  // without a handler are answered as not implemented.
  virtual void SetMessageHandler(const std::string& channel, BinaryHandler handler) = 0;
};

}  // namespace kelvaro::engine
