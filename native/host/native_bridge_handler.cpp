#include "host/native_bridge_handler.h"

#include "host/diagnostic_operations.h"
#include "host/ksp_status.h"
#include "host/native_bridge_operations.h"

namespace kelvaro {

channels::MethodDispatcher MakeNativeBridgeHandler(HostServices& host) {
  channels::MethodDispatcher dispatcher("Method called: ");
  // Names are compared exactly, so no two operations can compete for a call; the diagnostic
  // group comes first as a whole, then the user interface's operations in the handler's order.
  AddDiagnosticOperations(dispatcher, host);
  AddSetEnvironmentOperation(dispatcher, host);
  AddKspStatusOperation(dispatcher);
  AddLinkingOperations(dispatcher, host);
  AddSessionAndTextOperations(dispatcher, host);
  AddWindowSectionOperations(dispatcher, host);
  return dispatcher;
}

}  // namespace kelvaro
