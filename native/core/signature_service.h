#pragma once
// Prepares a request for the remote signing service from data to be signed: hashes the data
// locally through the CryptoAPI provider type that offers the SHA-2 family and puts the Base64
// hash, the sign identity and the algorithm name into a SignatureRequest. Used by the program's
// diagnostic signing; the sign bridge receives hashes already made and does not need it.
// Failures are logged and give an empty result; nothing throws towards the caller.

#include <optional>
#include <string>
#include <string_view>

#include "core/encoding.h"

namespace kelvaro {

enum class HashAlgorithm : int { SHA256 = 0, SHA384 = 1, SHA512 = 2 };

struct SignatureRequest {
  std::string sign_identity_id;
  std::string digest_value;         // standard Base64 of the hash
  std::string signature_algorithm;  // the algorithm name exactly as the caller gave it
};

class SignatureService {
 public:
  SignatureService();

  // The first of "sha256"/"SHA256", "sha384"/"SHA384", "sha512"/"SHA512" found in the name (in
  // that order, case-sensitive); SHA256 when none is.
  static HashAlgorithm ParseHashAlgorithm(std::string_view name);

  // The hash of the data (32, 48 or 64 bytes); an unknown algorithm number hashes with SHA-256.
  std::optional<Bytes> CalculateHash(const Bytes& data, HashAlgorithm algorithm) const;

  std::optional<SignatureRequest> PrepareSignatureRequest(const Bytes& data, const std::string& sign_identity_id,
                                                          const std::string& algorithm) const;
};

}  // namespace kelvaro
