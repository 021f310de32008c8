// Until the credential store and the API client are part of the build, the direct path fails
// honestly after the hash checks.
#include "sign_bridge/direct_signing.h"

#include "sign_bridge/bridge_error.h"

namespace kelvaro::bridge {

HRESULT SignDirect(LPCWSTR, std::span<const std::uint8_t>, const std::string&, BYTE**, DWORD*) {
  SetBridgeError("Direct signing is not available in this build");
  return E_FAIL;
}

}  // namespace kelvaro::bridge
