#pragma once
// The end of linking a profile: the completion that the sign-in window runs with the result of
// the code exchange. It stores the tokens and expiry, fetches the user and the identities,
// stores both, installs the certificates of the profile's identities bound to "Veltra KSP" and
// answers the channel call once with the linking summary, never with an error.

#include <optional>

#include "host/auth_webview_window.h"
#include "host/deferred_reply.h"
#include "host/host_services.h"
#include "host/user_type.h"

namespace kelvaro {

AuthWebViewWindow::Completion MakeLinkingCompletion(HostServices& host, channels::DeferredReply reply,
                                                    UserType userType);

}  // namespace kelvaro
