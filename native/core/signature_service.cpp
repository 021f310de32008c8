/*
 * Hashes data through the Windows CryptoAPI and wraps the Base64 digest into a SignatureRequest.
 * PrepareSignatureRequest maps the caller's algorithm name with ParseHashAlgorithm, then calls
 * CalculateHash. CalculateHash acquires a verify-only provider, creates a hash object, feeds it
 * the data, and reads first the digest size and then the digest itself. Both handles are held by
 * owning wrappers, so every early return releases them. The service keeps no state, so calls are
 * independent of each other.
 */
#include "core/signature_service.h"

#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstdint>

#include "core/crypt_handles.h"
#include "core/hex_text.h"
#include "core/logger.h"

namespace kelvaro {
namespace {

// The default branch covers SHA256 and any out-of-range value, so static_cast<HashAlgorithm>(7)
// also hashes with SHA-256.
ALG_ID AlgorithmId(HashAlgorithm algorithm) {
  switch (algorithm) {
    case HashAlgorithm::SHA384:
      return CALG_SHA_384;
    case HashAlgorithm::SHA512:
      return CALG_SHA_512;
    default:
      return CALG_SHA_256;
  }
}

// For a 48-byte SHA-384 value and a count of 16, only the first 16 bytes are encoded, giving 32
// hex characters.
std::string HexPrefix(const Bytes& bytes, size_t count) {
  return HexEncode(bytes.data(), std::min(bytes.size(), count), false);
}

// GetLastError is read when this runs, so it must be called right after the failing API call and
// before anything else that could change the thread's last error.
std::string ErrorText(const char* call) { return std::string(call) + " failed with error: " + std::to_string(GetLastError()); }

}  // namespace

SignatureService::SignatureService() { Logger::Info("SignatureService initialized"); }

// This is a plain substring search, so "rsa-sha384" gives SHA384, but mixed case such as "Sha384"
// matches nothing and falls back to SHA256.
HashAlgorithm SignatureService::ParseHashAlgorithm(std::string_view name) {
  const auto has = [name](std::string_view part) { return name.find(part) != std::string_view::npos; };
  if (has("sha256") || has("SHA256")) return HashAlgorithm::SHA256;
  if (has("sha384") || has("SHA384")) return HashAlgorithm::SHA384;
  if (has("sha512") || has("SHA512")) return HashAlgorithm::SHA512;
  return HashAlgorithm::SHA256;
}

std::optional<Bytes> SignatureService::CalculateHash(const Bytes& data, HashAlgorithm algorithm) const {
  try {
    Logger::Info("Calculating hash with algorithm: " + std::to_string(static_cast<int>(algorithm)));
    Logger::Info("Data size: " + std::to_string(data.size()) + " bytes");
    // CryptHashData takes a 32-bit length: larger data would silently be hashed only in part.
    if (data.size() > MAXDWORD) {
      Logger::Error("CryptHashData failed: data of " + std::to_string(data.size()) + " bytes is too large");
      return std::nullopt;
    }
    UniqueCryptProvider provider;
    // The verify context needs no key container, because this provider is used only for hashing.
    if (!CryptAcquireContextW(provider.put(), nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) {
      Logger::Error(ErrorText("CryptAcquireContext"));
      return std::nullopt;
    }
    UniqueCryptHash hash;
    if (!CryptCreateHash(provider.get(), AlgorithmId(algorithm), 0, 0, hash.put())) {
      Logger::Error(ErrorText("CryptCreateHash"));
      return std::nullopt;
    }
    // The call always gets a valid pointer, even when the vector is empty and data() may be null.
    // A length of 0 hashes nothing, so the result is the digest of the empty message.
    static const BYTE kNoData = 0;
    if (!CryptHashData(hash.get(), data.empty() ? &kNoData : data.data(), static_cast<DWORD>(data.size()), 0)) {
      Logger::Error(ErrorText("CryptHashData"));
      return std::nullopt;
    }
    // Reading HP_HASHSIZE first gives 32, 48 or 64, so the buffer can be sized before HP_HASHVAL
    // is read.
    DWORD size = 0;
    DWORD size_length = sizeof size;
    if (!CryptGetHashParam(hash.get(), HP_HASHSIZE, reinterpret_cast<BYTE*>(&size), &size_length, 0)) {
      Logger::Error(ErrorText("CryptGetHashParam (HP_HASHSIZE)"));
      return std::nullopt;
    }
    Bytes value(size, 0);
    DWORD value_length = size;
    if (!CryptGetHashParam(hash.get(), HP_HASHVAL, value.data(), &value_length, 0)) {
      Logger::Error(ErrorText("CryptGetHashParam (HP_HASHVAL)"));
      return std::nullopt;
    }
    // This keeps only the bytes the provider reports it actually wrote.
    value.resize(value_length);
    // The hash object is freed before the provider it was created from, and both are freed before
    // the success log.
    hash.reset();
    provider.reset();
    Logger::Info("Hash calculated (" + std::to_string(value.size()) + " bytes): " + HexPrefix(value, 16) +
                 (value.size() > 16 ? "..." : ""));
    return value;
  } catch (...) {
    Logger::Error("Exception in CalculateHash");
    return std::nullopt;
  }
}

std::optional<SignatureRequest> SignatureService::PrepareSignatureRequest(const Bytes& data,
                                                                          const std::string& sign_identity_id,
                                                                          const std::string& algorithm) const {
  try {
    Logger::Info("Preparing signature request");
    Logger::Info("Sign identity ID: " + sign_identity_id);
    Logger::Info("Algorithm: " + algorithm);
    // The name is read loosely for hashing only; the request keeps the caller's original string.
    const auto hash = CalculateHash(data, ParseHashAlgorithm(algorithm));
    if (!hash) {
      Logger::Error("Failed to calculate hash");
      return std::nullopt;
    }
    SignatureRequest request;
    request.digest_value = Base64Encode(*hash);
    // A 32-byte SHA-256 digest is 44 Base64 characters, so this logs the first 32 of them.
    Logger::Info("Digest value (Base64): " + request.digest_value.substr(0, 32) + "...");
    request.sign_identity_id = sign_identity_id;
    request.signature_algorithm = algorithm;
    Logger::Info("Signature request prepared successfully");
    return request;
  } catch (...) {
    // Only an allocation can fail here; nothing may escape towards the caller.
    return std::nullopt;
  }
}

}  // namespace kelvaro
