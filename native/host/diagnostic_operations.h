#pragma once
// The native bridge channel's diagnostic and maintenance operations, which the user interface
// never sends: sign-in, tokens, signing, user information and identities, provider
// registration, certificate store, the provider self-test, file versions, the provider's log.

#include "host/host_services.h"
#include "host/method_dispatcher.h"

namespace kelvaro {

void AddDiagnosticOperations(channels::MethodDispatcher& dispatcher, HostServices& host);

}  // namespace kelvaro
