#include "sign_bridge/sign_hash_remote.h"

#include <exception>
#include <new>
#include <string>

#include "core/logger.h"
#include "sign_bridge/bridge_error.h"
#include "sign_bridge/direct_signing.h"
#include "sign_bridge/hash_format.h"
#include "sign_bridge/hex_text.h"
#include "sign_bridge/sign_broker_client.h"

namespace kelvaro::bridge {
namespace {

const std::string kSeparator(40, '=');

HRESULT SignHashRemoteUnguarded(LPCWSTR thumbprint, const BYTE* hash, DWORD cbHash,
                                DWORD dwFlags, BYTE** ppSig, DWORD* pcbSig,
                                SandboxQuery in_app_container) {
  Logger::Info(kSeparator);
  Logger::Info("VeltraSignHashRemote v7.0 - AppContainer pipe broker");
  Logger::Info(kSeparator);
  Logger::Info("VeltraSignHashRemote: Starting remote signature");
  Logger::Info("Padding flags: 0x" + HexText(dwFlags) +
               ((dwFlags & kPadPssFlag) != 0 ? " (PSS)" : " (PKCS1)"));

  if (thumbprint == nullptr || hash == nullptr || ppSig == nullptr || pcbSig == nullptr) {
    SetBridgeError("Invalid parameters");
    return E_INVALIDARG;
  }

  if (in_app_container()) {
    // The credential store is out of reach here: the broker in the running program signs with
    // the unchanged request, and there is deliberately no fallback.
    Logger::Info("VeltraSignHashRemote: proceso corriendo en AppContainer, delegando al broker");
    const HRESULT hr = SignBrokerClient(thumbprint, hash, cbHash, dwFlags, ppSig, pcbSig);
    if (FAILED(hr)) {
      Logger::Warning("VeltraSignHashRemote: broker fallo hr=0x" + HexText(hr) +
                      ", no reintento CredReadW en AC");
      return hr;
    }
    Logger::Info("VeltraSignHashRemote: firma OK via broker");
    return S_OK;
  }

  const NormalizedHash normalized = NormalizeHash(hash, cbHash);
  if (!normalized.ok) {
    SetBridgeError(normalized.error);
    return E_INVALIDARG;
  }
  Logger::Info(normalized.log_line);

  try {
    const std::string algorithm = SignatureAlgorithmFor(normalized.raw.size(), dwFlags);
    Logger::Info("Algorithm: " + algorithm);
    return SignDirect(thumbprint, normalized.raw, algorithm, ppSig, pcbSig);
  } catch (const std::exception& e) {
    SetBridgeError(std::string("Exception: ") + e.what());
    return E_FAIL;
  }
}

}  // namespace

HRESULT SignHashRemote(LPCWSTR thumbprint, const BYTE* hash, DWORD cbHash, DWORD dwFlags,
                       BYTE** ppSig, DWORD* pcbSig, SandboxQuery in_app_container) {
  // Nothing may leave the library: whatever escapes the steps above (memory running out while
  // a log line is built, say) still ends as a failure code.
  try {
    return SignHashRemoteUnguarded(thumbprint, hash, cbHash, dwFlags, ppSig, pcbSig,
                                   in_app_container);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace kelvaro::bridge
