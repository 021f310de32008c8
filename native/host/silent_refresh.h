#pragma once
// "refreshTokenWithCookies" on the authenticator channel: the silent token renewal through the
// hidden sign-in window, with the refresh token as the fallback.

#include "host/host_services.h"
#include "host/method_dispatcher.h"

namespace kelvaro {

void AddSilentRefreshOperation(channels::MethodDispatcher& dispatcher, HostServices& host);

}  // namespace kelvaro
