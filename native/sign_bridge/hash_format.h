#pragma once
// What the bridge accepts as "the hash" and how the remote service names the algorithm for it.
// Platform-neutral: no Windows calls.
//
// Callers hand either a raw SHA-1/256/384/512 hash or the same hash inside its DER DigestInfo
// (the form CNG passes for PKCS#1 v1.5 when the caller asked for it); the service wants the raw
// hash and an algorithm name.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kelvaro::bridge {

// CNG's flag for PSS padding; no other flag is looked at.
inline constexpr std::uint32_t kPadPssFlag = 0x8;

struct NormalizedHash {
  bool ok = false;
  std::span<const std::uint8_t> raw;  // the raw hash inside the caller's buffer, when ok
  std::string log_line;               // what to log when ok
  std::string error;                  // the failure text otherwise
};

NormalizedHash NormalizeHash(const std::uint8_t* hash, std::size_t size);

// "rsa-sha256", "rsa-pss-mgf1-sha256" and the like for a raw hash of 20, 32, 48 or 64 bytes;
// empty for any other length.
std::string SignatureAlgorithmFor(std::size_t raw_size, std::uint32_t flags);

}  // namespace kelvaro::bridge
