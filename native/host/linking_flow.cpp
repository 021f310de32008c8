#include "host/linking_flow.h"

#include "engine/encodable_value.h"

namespace kelvaro {

AuthWebViewWindow::Completion MakeLinkingCompletion(HostServices&, channels::DeferredReply reply, UserType) {
  return [reply](std::optional<veltra::OAuthToken>) {
    reply.Success(engine::EncodableMap{{"success", false}, {"certificatesInstalled", 0},
                                       {"message", "Linking is not available yet"}});
  };
}

}  // namespace kelvaro
