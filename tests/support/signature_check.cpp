/*
 * Wraps BCrypt for hashing and RSA signature checks. HashWith opens a provider for one digest.
 * Each Verifies function imports a public key, from a certificate's subject key info or from an
 * RSA public blob, and then calls VerifiesWithKey. VerifiesWithKey builds a SignaturePadding for
 * the hash and asks BCryptVerifySignature. Every handle opened is closed before returning, whether
 * the check passed or failed.
 */
#include "support/signature_check.h"

#include <wincrypt.h>

namespace kelvaro::test {

using Bytes = std::vector<std::uint8_t>;

SignaturePadding::SignaturePadding(const wchar_t* algorithm, std::size_t hash_size, bool pss)
    : pss_(pss), pkcs1_info_{algorithm}, pss_info_{algorithm, static_cast<ULONG>(hash_size)} {}

const wchar_t* HashAlgorithmOfLength(std::size_t length) {
  // A 20-byte length, or any other length such as 0, gives SHA-1.
  return length == 32   ? BCRYPT_SHA256_ALGORITHM
         : length == 48 ? BCRYPT_SHA384_ALGORITHM
         : length == 64 ? BCRYPT_SHA512_ALGORITHM
                        : BCRYPT_SHA1_ALGORITHM;
}

Bytes HashWith(const wchar_t* algorithm, std::string_view data) {
  BCRYPT_ALG_HANDLE provider = nullptr;
  Bytes digest;
  if (BCryptOpenAlgorithmProvider(&provider, algorithm, nullptr, 0) != 0) return digest;
  DWORD length = 0;
  ULONG got = 0;
  // The provider reports its digest length, e.g. 32 for SHA-256, and that sizes the output buffer.
  if (BCryptGetProperty(provider, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&length), sizeof length, &got, 0) ==
      0) {
    digest.resize(length);
    if (BCryptHash(provider, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())),
                   static_cast<ULONG>(data.size()), digest.data(), length) != 0) {
      // A failed hash gives an empty digest, the same as a missing algorithm.
      digest.clear();
    }
  }
  BCryptCloseAlgorithmProvider(provider, 0);
  return digest;
}

namespace {

bool VerifiesWithKey(BCRYPT_KEY_HANDLE key, const wchar_t* algorithm, const Bytes& hash, const Bytes& signature,
                     bool pss) {
  SignaturePadding padding(algorithm, hash.size(), pss);
  // Only a status of 0 (STATUS_SUCCESS) counts as a match. Any other status from BCrypt reads as
  // false.
  return BCryptVerifySignature(key, padding.info(), const_cast<PUCHAR>(hash.data()), static_cast<ULONG>(hash.size()),
                               const_cast<PUCHAR>(signature.data()), static_cast<ULONG>(signature.size()),
                               padding.flags()) == 0;
}

}  // namespace

bool VerifiesWithCertificate(const Bytes& der, const wchar_t* algorithm, const Bytes& hash, const Bytes& signature,
                             bool pss) {
  PCCERT_CONTEXT cert = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
  if (cert == nullptr) return false;
  BCRYPT_KEY_HANDLE key = nullptr;
  const BOOL imported = CryptImportPublicKeyInfoEx2(X509_ASN_ENCODING, &cert->pCertInfo->SubjectPublicKeyInfo, 0,
                                                    nullptr, &key);
  CertFreeCertificateContext(cert);
  if (!imported) return false;
  const bool good = VerifiesWithKey(key, algorithm, hash, signature, pss);
  BCryptDestroyKey(key);
  return good;
}

bool VerifiesWithRsaPublicBlob(const Bytes& blob, const wchar_t* algorithm, const Bytes& hash, const Bytes& signature,
                               bool pss) {
  BCRYPT_ALG_HANDLE rsa = nullptr;
  if (BCryptOpenAlgorithmProvider(&rsa, BCRYPT_RSA_ALGORITHM, nullptr, 0) != 0) return false;
  BCRYPT_KEY_HANDLE key = nullptr;
  bool good = false;
  if (BCryptImportKeyPair(rsa, nullptr, BCRYPT_RSAPUBLIC_BLOB, &key, const_cast<PUCHAR>(blob.data()),
                          static_cast<ULONG>(blob.size()), 0) == 0) {
    good = VerifiesWithKey(key, algorithm, hash, signature, pss);
    BCryptDestroyKey(key);
  }
  BCryptCloseAlgorithmProvider(rsa, 0);
  return good;
}

}  // namespace kelvaro::test
