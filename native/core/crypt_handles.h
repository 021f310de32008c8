#pragma once
// Owners for the CryptoAPI handles of the certificate code, on the project's one owner template.

#include <windows.h>
#include <wincrypt.h>

#include "core/unique_handle.h"

namespace kelvaro {

// A store is closed without CERT_CLOSE_STORE_CHECK_FLAG: every context taken from it has an
// owner of its own, and a store that is written is committed explicitly before it is closed.
struct CertStoreTraits {
  using Type = HCERTSTORE;
  static Type Invalid() noexcept { return nullptr; }
  static void Close(Type h) noexcept { CertCloseStore(h, 0); }
};
struct CertContextTraits {
  using Type = PCCERT_CONTEXT;
  static Type Invalid() noexcept { return nullptr; }
  static void Close(Type h) noexcept { CertFreeCertificateContext(h); }
};
struct CryptProviderTraits {
  using Type = HCRYPTPROV;
  static Type Invalid() noexcept { return 0; }
  static void Close(Type h) noexcept { CryptReleaseContext(h, 0); }
};
struct CryptHashTraits {
  using Type = HCRYPTHASH;
  static Type Invalid() noexcept { return 0; }
  static void Close(Type h) noexcept { CryptDestroyHash(h); }
};

using UniqueCertStore = UniqueHandle<CertStoreTraits>;
using UniqueCertContext = UniqueHandle<CertContextTraits>;
using UniqueCryptProvider = UniqueHandle<CryptProviderTraits>;
using UniqueCryptHash = UniqueHandle<CryptHashTraits>;

}  // namespace kelvaro
