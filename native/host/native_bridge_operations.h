#pragma once
// The groups of the native bridge channel's user-interface operations, each in a file of its
// own; MakeNativeBridgeHandler registers them in the handler's order.

#include "host/host_services.h"
#include "host/method_dispatcher.h"

namespace kelvaro {

// "setEnvironment": stores the environment and makes the OAuth manager for it.
void AddSetEnvironmentOperation(channels::MethodDispatcher& dispatcher, HostServices& host);
// "vincularCertificadoCiudadano", "vincularCertificadoProfesional": a new sign-in window whose
// completion links the profile and answers.
void AddLinkingOperations(channels::MethodDispatcher& dispatcher, HostServices& host);
// "setWindowTitle", "clearOAuthSession", "showSessionExpiredToast", "setLocale".
void AddSessionAndTextOperations(channels::MethodDispatcher& dispatcher, HostServices& host);
// "setWindowSize", "setWindowHeight": the window section and the size remembered for it.
void AddWindowSectionOperations(channels::MethodDispatcher& dispatcher, HostServices& host);

}  // namespace kelvaro
