#pragma once
// The authenticator channel `veltra_qsn_web_authenticator`: the certificate state of each
// profile, deactivation, unlinking, the silent renewal and the sign-in cookie query.

#include "host/host_services.h"
#include "host/method_dispatcher.h"

namespace kelvaro {

inline constexpr char kAuthenticatorChannel[] = "veltra_qsn_web_authenticator";

channels::MethodDispatcher MakeAuthenticatorHandler(HostServices& host);

}  // namespace kelvaro
