#pragma once
// Loads veltra_sign_bridge.dll (copied next to the test executable by the build) by full path
// and binds its three exports by name, as the key storage provider and the sign broker do.

#include <windows.h>

#include <string>

#include "core/unique_handle.h"
#include "sign_bridge/veltra_sign_bridge.h"
#include "support/test_env.h"

namespace kelvaro::test {

inline std::wstring BridgeDllPath() {
  std::wstring path = SelfPath();
  path.resize(path.find_last_of(L'\\') + 1);
  return path + L"veltra_sign_bridge.dll";
}

class BridgeLibrary {
 public:
  BridgeLibrary() : module_(LoadLibraryW(BridgeDllPath().c_str())) {
    if (!module_) return;
    sign_ = reinterpret_cast<VeltraSignHashRemoteFn>(
        GetProcAddress(module_.get(), "VeltraSignHashRemote"));
    free_ = reinterpret_cast<VeltraFreeSigFn>(GetProcAddress(module_.get(), "VeltraFreeSig"));
    last_error_ = reinterpret_cast<VeltraGetLastErrorFn>(
        GetProcAddress(module_.get(), "VeltraGetLastError"));
  }
  bool Loaded() const { return module_ && sign_ && free_ && last_error_; }
  void Unload() { module_.reset(); }

  HRESULT Sign(LPCWSTR thumbprint, const BYTE* hash, DWORD size, DWORD flags, BYTE** sig,
               DWORD* sig_size) const {
    return sign_(thumbprint, hash, size, flags, sig, sig_size);
  }
  void Free(void* signature) const { free_(signature); }
  std::string LastError() const { return last_error_(); }

 private:
  UniqueModule module_;
  VeltraSignHashRemoteFn sign_ = nullptr;
  VeltraFreeSigFn free_ = nullptr;
  VeltraGetLastErrorFn last_error_ = nullptr;
};

}  // namespace kelvaro::test
