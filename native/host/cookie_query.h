#pragma once
// "getCookiesInfo" on the authenticator channel: the sign-in browser's cookies, values redacted.

#include "host/host_services.h"
#include "host/method_dispatcher.h"

namespace kelvaro {

void AddCookieQueryOperation(channels::MethodDispatcher& dispatcher, HostServices& host);

}  // namespace kelvaro
