/*
 * Asks the process's own token, opened for query only, whether it is an AppContainer token. Any
 * failure along the way yields false rather than an error.
 */
#include "sign_bridge/app_container.h"

#include <windows.h>

#include "core/unique_handle.h"

namespace kelvaro::bridge {

bool IsAppContainerProcess() {
  UniqueKernelHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return false;
  DWORD is_app_container = 0;
  DWORD returned = 0;
  if (!GetTokenInformation(token.get(), TokenIsAppContainer, &is_app_container,
                           sizeof is_app_container, &returned)) {
    return false;
  }
  return is_app_container != 0;
}

}  // namespace kelvaro::bridge
