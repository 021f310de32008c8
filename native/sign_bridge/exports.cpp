// The library's entry points: the three exports and the load and unload notifications.

#include <windows.h>
#include <objbase.h>

#include "sign_bridge/app_container.h"
#include "sign_bridge/bridge_error.h"
#include "sign_bridge/sign_hash_remote.h"
#include "sign_bridge/veltra_sign_bridge.h"

// The C++ runtime is linked into this library, and its start-up reserves a block of the process
// heap for exceptions thrown when memory runs out. Nothing returns that block when the library is
// unloaded, and the provider loads and unloads it for every signature, so the process would keep
// one block per signature. The runtime's own release function hands it back.
namespace __gnu_cxx {
void __freeres() noexcept;
}

extern "C" HRESULT WINAPI VeltraSignHashRemote(LPCWSTR thumbprint, const BYTE* hash, DWORD cbHash,
                                               DWORD dwFlags, BYTE** ppSig, DWORD* pcbSig) {
  return kelvaro::bridge::SignHashRemote(thumbprint, hash, cbHash, dwFlags, ppSig, pcbSig,
                                        &kelvaro::bridge::IsAppContainerProcess);
}

extern "C" void WINAPI VeltraFreeSig(void* signature) {
  if (signature != nullptr) CoTaskMemFree(signature);
}

extern "C" const char* WINAPI VeltraGetLastError(void) {
  return kelvaro::bridge::LastBridgeError();
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      return kelvaro::bridge::BridgeErrorAttach() ? TRUE : FALSE;
    case DLL_PROCESS_DETACH:
      // At process exit (reserved not null) other threads are gone mid-flight: leave their texts
      // and the mutex to the end of the process.
      // Unloaded by FreeLibrary: nothing of this library runs any more, so the runtime's reserve
      // goes back to the heap.
      if (reserved == nullptr) {
        kelvaro::bridge::BridgeErrorDetach();
        __gnu_cxx::__freeres();
      }
      break;
    default:
      break;
  }
  return TRUE;
}
