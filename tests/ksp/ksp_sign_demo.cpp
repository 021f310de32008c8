// The main job on this machine, as scripts/run shows it: an identity of the loopback identity
// service is linked as the program links it, a hash is signed through "Veltra KSP" the way a
// Windows program's CNG call reaches the provider, the signature is verified, and everything is
// undone. Wine's CNG never loads a third-party provider, so this program plays the CNG router:
// it opens the key named in the certificate's key provider information, exactly what
// CryptAcquireCertificatePrivateKey hands to NCryptOpenKey on Windows.
//
//   kelvaro_sign_demo --address A --provider PATH --bridge PATH [--token T] [--identity ID]
//                     [--profile ciudadano|profesional] [--message TEXT]
#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "core/hex_text.h"
#include "core/secure_storage.h"
#include "tests/ksp/ksp_client.h"
#include "tests/ksp/ksp_link.h"

namespace {

using kelvaro::Utf8ToWide;
using kelvaro::WideToUtf8;

// Hex prints at most count leading bytes; a shorter vector is printed whole because of the min.
std::string Hex(const std::vector<BYTE>& bytes, size_t count) {
  return kelvaro::HexEncode(bytes.data(), std::min(bytes.size(), count), true);
}

std::string Status(SECURITY_STATUS status) {
  // "0x" plus eight hex digits plus the terminator is 11 characters, so 16 always fits, e.g.
  // "0x80090027".
  char text[16];
  snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(status));
  return text;
}

// The provider and key container that the certificate's key provider information names.
bool KeyOfCertificate(const kelvaro::Bytes& der, std::wstring* provider, std::wstring* container) {
  // The current user's personal store, where linking installs the certificate.
  HCERTSTORE store = CertOpenSystemStoreW(0, L"MY");
  if (store == nullptr) return false;
  // The context built from the DER is only a search key. CERT_FIND_EXISTING returns the store's
  // own copy, which is the one carrying the key provider property.
  PCCERT_CONTEXT probe = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
  PCCERT_CONTEXT installed =
      probe != nullptr ? CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, probe, nullptr)
                       : nullptr;
  bool found = false;
  DWORD size = 0;
  // Two-call pattern: the first call with a null buffer yields the size, the second fills the
  // buffer. The names inside CRYPT_KEY_PROV_INFO point into that buffer, so they are copied out
  // before it goes out of scope.
  if (installed != nullptr && CertGetCertificateContextProperty(installed, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size)) {
    std::vector<BYTE> buffer(size);
    if (CertGetCertificateContextProperty(installed, CERT_KEY_PROV_INFO_PROP_ID, buffer.data(), &size)) {
      const auto* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(buffer.data());
      *provider = info->pwszProvName != nullptr ? info->pwszProvName : L"";
      *container = info->pwszContainerName != nullptr ? info->pwszContainerName : L"";
      found = true;
    }
  }
  // Both contexts and the store are released on every path, including when nothing was found.
  if (installed != nullptr) CertFreeCertificateContext(installed);
  if (probe != nullptr) CertFreeCertificateContext(probe);
  CertCloseStore(store, 0);
  // False also when the certificate is absent from the store, which Run relies on after clean-up
  // to show the certificate is gone.
  return found;
}

// Exit code 1 for a failed step; wmain keeps 2 for a usage error.
int Fail(const std::string& what) {
  printf("FAILED: %s\n", what.c_str());
  return 1;
}

int Run(const std::string& address, const std::string& token, const std::string& identity, const std::string& profile,
        const std::wstring& provider_path, const std::wstring& bridge_path, const std::string& message) {
  printf("1. Linking identity \"%s\" of the %s profile, as signing in and linking would.\n", identity.c_str(),
         profile.c_str());
  // Held through unique_ptr so the link can be undone at a chosen point with reset(), while its
  // results can still be checked afterwards.
  auto owned_link = std::make_unique<kelvaro::test::ScopedLink>(
      kelvaro::test::LinkRequest{address, token, identity, profile, bridge_path});
  const kelvaro::test::ScopedLink& link = *owned_link;
  // The steps are printed before the error check, so a failed link still shows how far it got.
  for (const std::string& step : link.steps()) printf("   - %s\n", step.c_str());
  if (!link.error().empty()) return Fail(link.error());

  std::wstring provider_name, container;
  if (!KeyOfCertificate(link.certificate(), &provider_name, &container)) {
    return Fail("the installed certificate has no key provider information");
  }
  printf("2. A Windows program picks the certificate: its key lives in provider \"%s\", container \"%s\".\n",
         WideToUtf8(provider_name).c_str(), WideToUtf8(container).c_str());

  kelvaro::test::KspLibrary library(provider_path);
  if (!library.error().empty()) return Fail(library.error());
  const NCRYPT_KEY_STORAGE_FUNCTION_TABLE* t = library.table();
  printf("   CNG loads veltra_ksp.dll and asks GetKeyStorageInterface for its table (interface %u.%u); this\n"
         "   program plays the CNG router, since Wine's CNG never loads a third-party provider.\n",
         t->Version.MajorVersion, t->Version.MinorVersion);
  NCRYPT_PROV_HANDLE provider = 0;
  // The provider name comes from the certificate, as the CNG router would pass it.
  SECURITY_STATUS status = t->OpenProvider(&provider, provider_name.c_str(), 0);
  if (status != 0) return Fail("OpenProvider answered " + Status(status));
  NCRYPT_KEY_HANDLE key = 0;
  status = t->OpenKey(provider, &key, container.c_str(), AT_SIGNATURE, 0);
  // On a refused key, the provider handle is freed before returning, so no handle outlives Run.
  if (status != 0) {
    t->FreeProvider(provider);
    return Fail("OpenKey answered " + Status(status));
  }
  DWORD bits = 0, size = 0;
  // The returned status is not checked; if the call fails, bits stays 0 and is printed as 0.
  t->GetKeyProperty(provider, key, L"Length", reinterpret_cast<PBYTE>(&bits), sizeof bits, &size, 0);
  printf("   The provider opened the key: RSA, %lu bits.\n", static_cast<unsigned long>(bits));

  const std::vector<BYTE> hash = kelvaro::test::HashWith(BCRYPT_SHA256_ALGORITHM, message);
  printf("3. Signing the SHA-256 hash of \"%s\" (%s...) with PKCS#1 v1.5 padding.\n", message.c_str(),
         Hex(hash, 8).c_str());
  std::vector<BYTE> signature;
  // false selects PKCS#1 v1.5 rather than PSS. Signing and export both run before the key is
  // freed, and their statuses are checked only afterwards, so every failure path has already
  // released both handles.
  status = kelvaro::test::SignWithKey(t, provider, key, hash, false, &signature);
  std::vector<BYTE> public_key;
  const SECURITY_STATUS exported = kelvaro::test::ExportPublicKey(t, provider, key, &public_key);
  t->FreeKey(provider, key);
  t->FreeProvider(provider);
  if (status != 0) return Fail("SignHash answered " + Status(status) + " (the reason is in veltra_ksp_debug.log)");
  printf("   The provider answered the size query itself (%zu bytes), then handed the hash to the sign\n"
         "   bridge, which asked the service at %s for the signature with the stored token.\n",
         signature.size(), link.BaseUrl().c_str());
  printf("   Signature: %s... (%zu bytes)\n", Hex(signature, 16).c_str(), signature.size());
  if (exported != 0) return Fail("ExportKey answered " + Status(exported));

  // The signature must verify both with the provider's exported key and with the certificate's
  // key. This shows the key opened through the container matches the certificate that named it.
  const bool by_export = kelvaro::test::VerifiesWithRsaPublicBlob(public_key, BCRYPT_SHA256_ALGORITHM, hash, signature, false);
  const bool by_certificate = kelvaro::test::VerifiesWithCertificate(link.certificate(), BCRYPT_SHA256_ALGORITHM, hash, signature, false);
  printf("4. Verifying with BCrypt: with the public key the provider exports: %s; with the certificate's key: %s.\n",
         by_export ? "valid" : "INVALID", by_certificate ? "valid" : "INVALID");
  if (!by_export || !by_certificate) return Fail("the signature did not verify");
  // Copied out first: link refers into owned_link and no longer exists after reset().
  const std::string holder = link.holder();
  const kelvaro::Bytes der = link.certificate();
  // Destroying the link undoes it; the two checks below confirm that the certificate and the token
  // under "oauth_access_token_" plus the profile are gone.
  owned_link.reset();
  std::wstring ignored_provider, ignored_container;
  const bool certificate_gone = !KeyOfCertificate(der, &ignored_provider, &ignored_container);
  const bool token_gone = !kelvaro::SecureStorage::GetToken("oauth_access_token_" + profile).has_value();
  printf("5. Cleaned up the certificate, its mappings, the token, the settings and the bridge in the system\n"
         "   folder: the personal store %s the certificate, the Credential Manager %s the token.\n",
         certificate_gone ? "no longer holds" : "STILL HOLDS", token_gone ? "no longer holds" : "STILL HOLDS");
  if (!certificate_gone || !token_gone) return Fail("the clean-up left something behind");
  printf("Done: \"%s\" signed through Veltra KSP with the remote key of \"%s\".\n", message.c_str(),
         holder.c_str());
  wchar_t temp[MAX_PATH + 1] = {};
  // GetTempPathW returns the folder with a trailing backslash, so the log's file name is appended
  // directly.
  GetTempPathW(MAX_PATH + 1, temp);
  printf("The provider's own log of every step: %sveltra_ksp_debug.log (in the Wine prefix).\n",
         WideToUtf8(temp).c_str());
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::string address, token = "kelvaro-test-token", identity = "id-ciudadano", profile = "ciudadano";
  std::string message = "Kelvaro signs this document";
  std::wstring provider, bridge;
  // Arguments are read as name/value pairs: a trailing name without a value is ignored, and an
  // unknown name is skipped together with its value.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::wstring name = argv[i];
    const std::wstring value = argv[i + 1];
    if (name == L"--address") address = WideToUtf8(value);
    else if (name == L"--token") token = WideToUtf8(value);
    else if (name == L"--identity") identity = WideToUtf8(value);
    else if (name == L"--profile") profile = WideToUtf8(value);
    else if (name == L"--message") message = WideToUtf8(value);
    else if (name == L"--provider") provider = value;
    else if (name == L"--bridge") bridge = value;
  }
  // Address, provider and bridge have no defaults; without any of them the usage line is printed
  // and the exit code is 2.
  if (address.empty() || provider.empty() || bridge.empty()) {
    fprintf(stderr, "usage: kelvaro_sign_demo --address A --provider PATH --bridge PATH [--token T] "
                    "[--identity ID] [--profile P] [--message TEXT]\n");
    return 2;
  }
  // Unbuffered, so each step's line is out before a later step can fail or stop the process.
  setvbuf(stdout, nullptr, _IONBF, 0);
  return Run(address, token, identity, profile, provider, bridge, message);
}
