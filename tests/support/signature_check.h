#pragma once
// Hashes and RSA signature checks through BCrypt, for tests that verify what was signed. Needs
// no test framework, so drivers and benchmarks use it too.

#include <windows.h>
#include <bcrypt.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace kelvaro::test {

// PKCS #1 v1.5 padding, or PSS with a salt as long as the hash, for a hash made with `algorithm`
// (BCRYPT_SHA256_ALGORITHM, ...).
class SignaturePadding {
 public:
  SignaturePadding(const wchar_t* algorithm, std::size_t hash_size, bool pss);
  void* info() { return pss_ ? static_cast<void*>(&pss_info_) : static_cast<void*>(&pkcs1_info_); }
  ULONG flags() const { return pss_ ? BCRYPT_PAD_PSS : BCRYPT_PAD_PKCS1; }

 private:
  bool pss_;
  BCRYPT_PKCS1_PADDING_INFO pkcs1_info_;
  BCRYPT_PSS_PADDING_INFO pss_info_;
};

// BCrypt's name of the SHA algorithm whose digests are `length` bytes long (SHA-1 for any other).
const wchar_t* HashAlgorithmOfLength(std::size_t length);

// The digest of `data` with a BCrypt hash algorithm; empty when the algorithm is missing.
std::vector<std::uint8_t> HashWith(const wchar_t* algorithm, std::string_view data);

// Whether `signature` is a signature of `hash` (made with `algorithm`) under the public key of the
// DER certificate, or of an RSA public key blob.
bool VerifiesWithCertificate(const std::vector<std::uint8_t>& der, const wchar_t* algorithm,
                             const std::vector<std::uint8_t>& hash, const std::vector<std::uint8_t>& signature,
                             bool pss);
bool VerifiesWithRsaPublicBlob(const std::vector<std::uint8_t>& blob, const wchar_t* algorithm,
                               const std::vector<std::uint8_t>& hash, const std::vector<std::uint8_t>& signature,
                               bool pss);

}  // namespace kelvaro::test
