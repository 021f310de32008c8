#include "host/native_bridge_handler.h"

#include "host/diagnostic_operations.h"

namespace kelvaro {

channels::MethodDispatcher MakeNativeBridgeHandler(HostServices& host) {
  channels::MethodDispatcher dispatcher("Method called: ");
  AddDiagnosticOperations(dispatcher, host);
  return dispatcher;
}

}  // namespace kelvaro
