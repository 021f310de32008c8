#pragma once
// A named method channel over a messenger, in the standard method-call encoding. Used alike by
// the program and by the user-interface module.

#include <functional>
#include <memory>
#include <string>

#include "engine/messenger.h"
#include "engine/method_codec.h"
#include "engine/method_result.h"

namespace kelvaro::engine {

class MethodChannel {
 public:
  // The handler owns the reply: it answers before returning, or keeps the reply and answers
  // later; a reply it lets go unanswered answers the caller with kReplyDroppedCode.
  using Handler = std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> reply)>;
  using ResponseCallback = std::function<void(const MethodResponse& response)>;

  MethodChannel(std::shared_ptr<Messenger> messenger, std::string name);
  MethodChannel(const MethodChannel&) = delete;
  MethodChannel& operator=(const MethodChannel&) = delete;
  // Removes the handler this channel installed.
  ~MethodChannel();

  const std::string& name() const { return name_; }

  // An empty handler removes it.
  void SetMethodCallHandler(Handler handler);
  // on_response may be empty when the answer does not matter.
  void InvokeMethod(const std::string& method, EncodableValue argument = {},
                    ResponseCallback on_response = {});

 private:
  std::shared_ptr<Messenger> messenger_;
  std::string name_;
  bool has_handler_ = false;
};

}  // namespace kelvaro::engine
