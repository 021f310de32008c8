// The Windows program of the main job (scripts/run): after a person has linked a profile in
// Kelvaro, it picks the certificate linking installed in the personal store, opens its key in
// the provider named by the certificate's key provider information ("Veltra KSP"), signs the
// SHA-256 hash of a message and verifies the signature with the certificate's public key. Wine's
// CNG never loads a third-party provider, so this program plays the CNG router: it loads the
// provider's DLL and drives its function table as CNG would.
//
//   kelvaro_sign_installed --provider PATH --bridge PATH [--wait SECONDS] [--message TEXT]
//   kelvaro_sign_installed --wait-linked S   waits up to S seconds for such a certificate
//   kelvaro_sign_installed --check-clean     no own certificate and no access token is left
#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "core/hex_text.h"
#include "core/secure_storage.h"
#include "tests/ksp/ksp_client.h"

namespace {

using kelvaro::WideToUtf8;

struct OwnCertificate {
  std::vector<BYTE> der;
  std::wstring friendly_name, provider, container;
};

// The first certificate of the personal store whose friendly name begins with "Veltra - ".
std::optional<OwnCertificate> FindOwnCertificate() {
  HCERTSTORE store = CertOpenSystemStoreW(0, L"MY");
  if (store == nullptr) return std::nullopt;
  std::optional<OwnCertificate> found;
  PCCERT_CONTEXT cert = nullptr;
  while (!found && (cert = CertEnumCertificatesInStore(store, cert)) != nullptr) {
    DWORD size = 0;
    if (!CertGetCertificateContextProperty(cert, CERT_FRIENDLY_NAME_PROP_ID, nullptr, &size)) continue;
    std::wstring name(size / sizeof(wchar_t), L'\0');
    if (!CertGetCertificateContextProperty(cert, CERT_FRIENDLY_NAME_PROP_ID, name.data(), &size)) continue;
    name.resize(wcsnlen(name.c_str(), name.size()));
    if (name.rfind(L"Veltra - ", 0) != 0) continue;
    OwnCertificate own{{cert->pbCertEncoded, cert->pbCertEncoded + cert->cbCertEncoded}, name, L"", L""};
    size = 0;
    if (CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size)) {
      std::vector<BYTE> buffer(size);
      if (CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, buffer.data(), &size)) {
        const auto* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(buffer.data());
        own.provider = info->pwszProvName != nullptr ? info->pwszProvName : L"";
        own.container = info->pwszContainerName != nullptr ? info->pwszContainerName : L"";
      }
    }
    found = own;
    CertFreeCertificateContext(cert);
  }
  CertCloseStore(store, 0);
  return found;
}

std::string Status(SECURITY_STATUS status) {
  char text[16];
  snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(status));
  return text;
}

int Fail(const std::string& what) {
  printf("FAILED: %s\n", what.c_str());
  return 1;
}

int Sign(const std::wstring& provider_path, const std::wstring& bridge_path, int wait_seconds,
         const std::string& message) {
  std::optional<OwnCertificate> own = FindOwnCertificate();
  for (int waited = 0; !own && waited < wait_seconds * 10; ++waited) {
    Sleep(100);
    own = FindOwnCertificate();
  }
  if (!own) return Fail("no certificate of Kelvaro (\"Veltra - ...\") in the personal store");
  printf("A Windows program picks the certificate \"%s\": its key lives in provider \"%s\", container \"%s\".\n",
         WideToUtf8(own->friendly_name).c_str(), WideToUtf8(own->provider).c_str(),
         WideToUtf8(own->container).c_str());
  if (own->provider != L"Veltra KSP") return Fail("the certificate's key is not in \"Veltra KSP\"");

  // The provider loads the sign bridge from the system folder, where the installer puts it.
  kelvaro::test::ScopedSystemBridge bridge(bridge_path);
  if (!bridge.ok()) return Fail(bridge.error());
  kelvaro::test::KspLibrary library(provider_path);
  if (!library.error().empty()) return Fail(library.error());
  const NCRYPT_KEY_STORAGE_FUNCTION_TABLE* t = library.table();
  NCRYPT_PROV_HANDLE provider = 0;
  SECURITY_STATUS status = t->OpenProvider(&provider, own->provider.c_str(), 0);
  if (status != 0) return Fail("OpenProvider answered " + Status(status));
  NCRYPT_KEY_HANDLE key = 0;
  status = t->OpenKey(provider, &key, own->container.c_str(), AT_SIGNATURE, 0);
  if (status != 0) {
    t->FreeProvider(provider);
    return Fail("OpenKey answered " + Status(status));
  }
  const std::vector<BYTE> hash = kelvaro::test::HashWith(BCRYPT_SHA256_ALGORITHM, message);
  printf("Signing the SHA-256 hash of \"%s\" with PKCS#1 v1.5 padding through Veltra KSP...\n", message.c_str());
  std::vector<BYTE> signature;
  status = kelvaro::test::SignWithKey(t, provider, key, hash, false, &signature);
  t->FreeKey(provider, key);
  t->FreeProvider(provider);
  if (status != 0) return Fail("SignHash answered " + Status(status) + " (the reason is in veltra_ksp_debug.log)");
  printf("Signature: %s... (%zu bytes)\n",
         kelvaro::HexEncode(signature.data(), std::min<size_t>(signature.size(), 16), true).c_str(), signature.size());
  const bool valid = kelvaro::test::VerifiesWithCertificate(own->der, BCRYPT_SHA256_ALGORITHM, hash, signature, false);
  printf("Verified with the certificate's public key: %s.\n", valid ? "valid" : "INVALID");
  return valid ? 0 : Fail("the signature did not verify");
}

int WaitLinked(int seconds) {
  for (int waited = 0; waited <= seconds * 10; ++waited) {
    if (const auto own = FindOwnCertificate()) {
      printf("The personal store holds \"%s\", bound to \"%s\".\n", WideToUtf8(own->friendly_name).c_str(),
             WideToUtf8(own->provider).c_str());
      return 0;
    }
    Sleep(100);
  }
  return Fail("no certificate of Kelvaro appeared in the personal store");
}

int CheckClean() {
  const bool certificate_left = FindOwnCertificate().has_value();
  bool token_left = false;
  for (const char* profile : {"ciudadano", "profesional"}) {
    token_left = token_left || kelvaro::SecureStorage::GetToken(std::string("oauth_access_token_") + profile).has_value();
  }
  printf("Left behind: Kelvaro certificates in the personal store: %s; access tokens in the Credential Manager: %s.\n",
         certificate_left ? "YES" : "none", token_left ? "YES" : "none");
  return certificate_left || token_left ? 1 : 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  std::wstring provider, bridge;
  std::string message = "Kelvaro signs this document";
  int wait_seconds = 0;
  for (int i = 1; i < argc; ++i) {
    const std::wstring name = argv[i];
    if (name == L"--check-clean") return CheckClean();
    if (i + 1 >= argc) break;
    const std::wstring value = argv[++i];
    if (name == L"--wait-linked") return WaitLinked(_wtoi(value.c_str()));
    if (name == L"--provider") provider = value;
    else if (name == L"--bridge") bridge = value;
    else if (name == L"--wait") wait_seconds = _wtoi(value.c_str());
    else if (name == L"--message") message = WideToUtf8(value);
  }
  if (provider.empty() || bridge.empty()) {
    fprintf(stderr, "usage: kelvaro_sign_installed --provider PATH --bridge PATH [--wait S] [--message TEXT]\n"
                    "       kelvaro_sign_installed --check-clean\n");
    return 2;
  }
  return Sign(provider, bridge, wait_seconds, message);
}
