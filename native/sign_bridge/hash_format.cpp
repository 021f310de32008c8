/*
 * Decides what a caller's hash buffer holds, from its length and, for the wrapped form, its
 * leading bytes, and names the service algorithm for the raw result. NormalizeHash never copies:
 * its raw span points into the caller's buffer, which must outlive the result.
 */
#include "sign_bridge/hash_format.h"

#include <algorithm>
#include <array>

namespace kelvaro::bridge {
namespace {

struct DigestInfoPrefix {
  // prefix_size plus the unwrapped raw length: 35 = 15 + 20, 51 = 19 + 32, 67 = 19 + 48, 83 = 19 +
  // 64.
  std::size_t total;  // prefix plus hash
  std::size_t prefix_size;
  std::array<std::uint8_t, 19> prefix;
};

// DER prefixes of the DigestInfo for each hash (RFC 8017, section 9.2, note 1).
constexpr DigestInfoPrefix kPrefixes[] = {
    {35, 15, {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x05, 0x00, 0x04,
              0x14}},
    {51, 19, {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02,
              0x01, 0x05, 0x00, 0x04, 0x20}},
    {67, 19, {0x30, 0x41, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02,
              0x02, 0x05, 0x00, 0x04, 0x30}},
    {83, 19, {0x30, 0x51, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02,
              0x03, 0x05, 0x00, 0x04, 0x40}},
};

bool IsRawHashSize(std::size_t size) { return size == 20 || size == 32 || size == 48 || size == 64; }

}  // namespace

NormalizedHash NormalizeHash(const std::uint8_t* hash, std::size_t size) {
  NormalizedHash result;
  if (IsRawHashSize(size)) {
    result.ok = true;
    result.raw = std::span<const std::uint8_t>(hash, size);
    result.log_line = "Received raw hash (" + std::to_string(size) + " bytes)";
    return result;
  }
  for (const DigestInfoPrefix& p : kPrefixes) {
    if (size != p.total) continue;
    // The totals all differ, so a length match with other leading bytes cannot match a later
    // entry; breaking out leads to the generic error.
    if (!std::equal(p.prefix.begin(), p.prefix.begin() + p.prefix_size, hash)) break;
    const std::size_t inner = size - p.prefix_size;
    result.ok = true;
    // For 51 matching bytes, inner is 51 - 19 = 32 and raw starts 19 bytes into the caller's
    // buffer.
    result.raw = std::span<const std::uint8_t>(hash + p.prefix_size, inner);
    result.log_line = "DigestInfo detected (" + std::to_string(size) + " bytes total), extracted " +
                      std::to_string(inner) + "-byte raw hash";
    return result;
  }
  // 36 is neither a raw size nor a table total, so it gets its own message.
  if (size == 36) {
    result.error =
        "TLS 1.0/1.1 MD5+SHA1 concatenation (36 bytes) not supported by HSM. Upgrade to TLS 1.2+ "
        "which uses raw SHA-256/384/512 hashes.";
    return result;
  }
  result.error = "Unrecognized hash format: " + std::to_string(size) +
                 " bytes. Expected raw hash (20/32/48/64) or DigestInfo ASN.1 (35/51/67/83).";
  return result;
}

std::string SignatureAlgorithmFor(std::size_t raw_size, std::uint32_t flags) {
  // Only the 0x8 bit counts: raw_size 48 gives "rsa-pss-mgf1-sha384" with it and "rsa-sha384"
  // without it.
  const bool pss = (flags & kPadPssFlag) != 0;
  const char* digest = nullptr;
  switch (raw_size) {
    case 20: digest = "sha1"; break;
    case 32: digest = "sha256"; break;
    case 48: digest = "sha384"; break;
    case 64: digest = "sha512"; break;
    default: return {};
  }
  return std::string(pss ? "rsa-pss-mgf1-" : "rsa-") + digest;
}

}  // namespace kelvaro::bridge
