/*
 * Checks a recorded sign-in window against the main window's current object and, once known, its
 * flow number.
 */
#include "host/sign_in_flow_window.h"

namespace kelvaro {

bool StillCurrent(HostServices& host, const SignInFlowWindow& made) {
  const AuthWebViewWindow* current = host.auth_window().get();
  return made.object != nullptr && current == made.object && (made.flow == 0 || current->CurrentFlow() == made.flow);
}

}  // namespace kelvaro
