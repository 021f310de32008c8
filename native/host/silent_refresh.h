#pragma once
// "refreshTokenWithCookies" on the authenticator channel: the silent token renewal through the
// hidden sign-in window, with the refresh token as the fallback. One renewal at a time (the main
// window's renewal flag); the answer is always a map, given later by the renewal's completion.

#include <windows.h>

#include <memory>

#include "engine/method_codec.h"
#include "engine/method_result.h"
#include "host/auth_webview_window.h"
#include "host/host_services.h"
#include "host/method_dispatcher.h"

namespace kelvaro {

// silent_timeout_ms bounds the hidden flow of a sign-in window that a renewal makes itself.
void StartSilentRefresh(HostServices& host, const engine::MethodCall& call,
                        std::unique_ptr<engine::MethodResult>& reply,
                        DWORD silent_timeout_ms = AuthWebViewWindow::kDefaultSilentTimeoutMs);

void AddSilentRefreshOperation(channels::MethodDispatcher& dispatcher, HostServices& host,
                               DWORD silent_timeout_ms = AuthWebViewWindow::kDefaultSilentTimeoutMs);

}  // namespace kelvaro
