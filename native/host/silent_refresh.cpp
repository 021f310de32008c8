#include "host/silent_refresh.h"

namespace kelvaro {

void AddSilentRefreshOperation(channels::MethodDispatcher&, HostServices&) {}

}  // namespace kelvaro
