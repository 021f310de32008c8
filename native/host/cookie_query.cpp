#include "host/cookie_query.h"

namespace kelvaro {

void AddCookieQueryOperation(channels::MethodDispatcher&, HostServices&) {}

}  // namespace kelvaro
