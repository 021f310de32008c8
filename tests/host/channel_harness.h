#pragma once
// Calls a channel handler of the program as the user interface does: through a method channel
// on a messenger that carries the encoded call and the encoded reply through this thread's
// message loop (never inside the call), with the engine's standard codec both ways.
//
//   ChannelHarness channel("com.veltra.native_bridge", MakeNativeBridgeHandler(host));
//   auto reply = channel.Call("setLocale", EncodableMap{{"locale", "eu"}});
//   // or, for deferred replies: auto pending = channel.Start(...); ... pending.Wait();

#include <memory>
#include <optional>
#include <string>

#include "engine/encodable_value.h"
#include "engine/messenger.h"
#include "engine/method_channel.h"
#include "engine/method_codec.h"
#include "engine/task_runner.h"
#include "host/method_dispatcher.h"

namespace kelvaro::test {

class PendingReply {
 public:
  bool answered() const { return state_->response.has_value(); }
  int answer_count() const { return state_->count; }
  // Pumps messages until the reply arrives or the time runs out (then the reply is absent).
  std::optional<engine::MethodResponse> Wait(unsigned timeout_ms = 60000) const;

 private:
  friend class ChannelHarness;
  struct State {
    std::optional<engine::MethodResponse> response;
    int count = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

class ChannelHarness {
 public:
  ChannelHarness(std::string channel_name, channels::MethodDispatcher dispatcher);
  ~ChannelHarness();

  PendingReply Start(const std::string& method, engine::EncodableValue argument = {});
  // Start, then Wait; a reply that does not arrive fails the calling test.
  engine::MethodResponse Call(const std::string& method, engine::EncodableValue argument = {},
                              unsigned timeout_ms = 60000);

 private:
  class QueueMessenger;
  std::shared_ptr<QueueMessenger> messenger_;
  std::unique_ptr<engine::MethodChannel> program_side_;
  channels::MethodDispatcher dispatcher_;
  std::string name_;
};

}  // namespace kelvaro::test
