#include "remote_signing_fixture.h"

#include <bcrypt.h>
#include <wincrypt.h>

#include <cstdio>

namespace kelvaro::test {
namespace {

std::string Hex(const BYTE* data, size_t size) {
  std::string text;
  char digits[3];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(digits, sizeof digits, "%02X", data[i]);
    text += digits;
  }
  return text;
}

}  // namespace

Certificate CertificateOf(const std::string& id, const nlohmann::json& configured) {
  Certificate c;
  c.id = id;
  c.der = Base64Decode(configured.at("identities").at(id).at("certificate").get<std::string>());
  BYTE sha1[20];
  DWORD size = sizeof sha1;
  CryptHashCertificate(0, CALG_SHA1, 0, c.der.data(), static_cast<DWORD>(c.der.size()), sha1,
                       &size);
  c.thumbprint = Hex(sha1, size);
  c.thumbprint_wide = Utf8ToWide(c.thumbprint);
  return c;
}

Bytes Digest(LPCWSTR algorithm, const std::string& message) {
  BCRYPT_ALG_HANDLE provider = nullptr;
  Bytes digest;
  if (BCryptOpenAlgorithmProvider(&provider, algorithm, nullptr, 0) != 0) return digest;
  DWORD length = 0;
  DWORD got = 0;
  BCryptGetProperty(provider, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&length),
                    sizeof length, &got, 0);
  digest.resize(length);
  BCryptHash(provider, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(message.data())),
             static_cast<ULONG>(message.size()), digest.data(), length);
  BCryptCloseAlgorithmProvider(provider, 0);
  return digest;
}

bool Verifies(const Certificate& cert, LPCWSTR hash_algorithm, const Bytes& digest,
              const Bytes& signature, bool pss) {
  PCCERT_CONTEXT context = CertCreateCertificateContext(
      X509_ASN_ENCODING, cert.der.data(), static_cast<DWORD>(cert.der.size()));
  if (context == nullptr) return false;
  BCRYPT_KEY_HANDLE key = nullptr;
  const BOOL imported = CryptImportPublicKeyInfoEx2(
      X509_ASN_ENCODING, &context->pCertInfo->SubjectPublicKeyInfo, 0, nullptr, &key);
  CertFreeCertificateContext(context);
  if (!imported) return false;
  NTSTATUS status;
  if (pss) {
    BCRYPT_PSS_PADDING_INFO info{hash_algorithm, static_cast<ULONG>(digest.size())};
    status = BCryptVerifySignature(key, &info, const_cast<PUCHAR>(digest.data()),
                                   static_cast<ULONG>(digest.size()),
                                   const_cast<PUCHAR>(signature.data()),
                                   static_cast<ULONG>(signature.size()), BCRYPT_PAD_PSS);
  } else {
    BCRYPT_PKCS1_PADDING_INFO info{hash_algorithm};
    status = BCryptVerifySignature(key, &info, const_cast<PUCHAR>(digest.data()),
                                   static_cast<ULONG>(digest.size()),
                                   const_cast<PUCHAR>(signature.data()),
                                   static_cast<ULONG>(signature.size()), BCRYPT_PAD_PKCS1);
  }
  BCryptDestroyKey(key);
  return status == 0;
}

}  // namespace kelvaro::test
