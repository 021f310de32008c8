#pragma once
// The generic-credential calls the two sides of SecureStorage share.

#include <windows.h>
#include <wincred.h>

#include <string>

#include "core/credential_read_outcome.h"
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

// One read of a generic credential: what it found and the Windows error of the call
// (ERROR_SUCCESS when read; possibly ERROR_SUCCESS too when the vault failed without naming an
// error, which still is a failure).
struct CredentialRead {
  CredentialReadOutcome outcome;
  DWORD error;
};

// The blob of one generic credential, when read.
CredentialRead ReadGenericCredential(const std::wstring& target, Bytes& blob);

}  // namespace kelvaro
