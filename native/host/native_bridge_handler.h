#pragma once
// The native bridge channel "com.veltra.native_bridge": the user interface's operations
// (environment, title, language, provider status, linking, clearing, window sections) and the
// diagnostic and maintenance operations, in the handler's fixed order.

#include "host/host_services.h"
#include "host/method_dispatcher.h"

namespace kelvaro {

inline constexpr char kNativeBridgeChannel[] = "com.veltra.native_bridge";

channels::MethodDispatcher MakeNativeBridgeHandler(HostServices& host);

}  // namespace kelvaro
