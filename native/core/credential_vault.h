#pragma once
// The generic-credential calls the two sides of SecureStorage share.

#include <windows.h>
#include <wincred.h>

#include <string>

#include "core/encoding.h"
#include "core/unique_handle.h"

namespace kelvaro {

// What CredReadW hands out, released with CredFree.
struct CredentialTraits {
  using Type = PCREDENTIALW;
  static Type Invalid() noexcept { return nullptr; }
  static void Close(Type h) noexcept { CredFree(h); }
};
using UniqueCredential = UniqueHandle<CredentialTraits>;

// The blob of one generic credential; ERROR_SUCCESS or the Windows error.
DWORD ReadGenericCredential(const std::wstring& target, Bytes& blob);

}  // namespace kelvaro
