#include "host/authenticator_handler.h"

#include "host/cookie_query.h"
#include "host/silent_refresh.h"

namespace kelvaro {

channels::MethodDispatcher MakeAuthenticatorHandler(HostServices& host) {
  channels::MethodDispatcher dispatcher("Plugin method called: ");
  AddSilentRefreshOperation(dispatcher, host);
  AddCookieQueryOperation(dispatcher, host);
  return dispatcher;
}

}  // namespace kelvaro
