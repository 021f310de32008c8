#include "host/diagnostic_operations.h"

namespace kelvaro {

void AddDiagnosticOperations(channels::MethodDispatcher&, HostServices&) {}

}  // namespace kelvaro
