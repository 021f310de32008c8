#pragma once
// Which sign-in window object a flow ran in, so that its completion touches only that window:
// by the time a completion runs, a later linking or sign-in may have put a window of its own in
// the main window's place (a replaced flow still completes, from the message loop).

#include <cstdint>

#include "host/auth_webview_window.h"
#include "host/host_services.h"

namespace kelvaro {

// The object by its address and the number of the flow started in it (0 while the flow is still
// being started, when nothing else can have run).
struct SignInFlowWindow {
  const AuthWebViewWindow* object = nullptr;
  std::uint64_t flow = 0;
};

// Still the main window's object and flow.
bool StillCurrent(HostServices& host, const SignInFlowWindow& made);

}  // namespace kelvaro
