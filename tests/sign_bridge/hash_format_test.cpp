/*
 * Checks that NormalizeHash accepts bare 20-, 32-, 48- and 64-byte hashes and those hashes behind
 * their fixed prefix, and that SignatureAlgorithmFor names the algorithm from the raw size and one
 * flag bit. Join appends a counting hash to a prefix, so each expected offset is the prefix
 * length. Refusals either keep prefixed lengths but break the prefix, or use sizes no accepted
 * form has.
 */
#include "sign_bridge/hash_format.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelvaro::bridge {
namespace {

// 15 bytes, so a SHA-1 DigestInfo is 35 bytes with the hash at offset 15.
const std::vector<std::uint8_t> kSha1Prefix = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                                               0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};
// Only the length byte, the last identifier byte and the hash-size byte differ between the 19-byte
// prefixes the tests build.
std::vector<std::uint8_t> Sha2Prefix(std::uint8_t length_byte, std::uint8_t oid_last,
                                     std::uint8_t hash_size) {
  return {0x30, length_byte, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
          0x65, 0x03,        0x04, 0x02, oid_last, 0x05, 0x00, 0x04, hash_size};
}

// Appends 1, 2, and so on, so Join(Sha2Prefix(0x41, 2, 0x30), 48) gives 19 + 48 = 67 bytes.
std::vector<std::uint8_t> Join(std::vector<std::uint8_t> prefix, size_t hash_size) {
  for (size_t i = 0; i < hash_size; ++i) prefix.push_back(static_cast<std::uint8_t>(i + 1));
  return prefix;
}

TEST(HashFormat, AcceptsRawHashesAndDigestInfosWithTheirAlgorithmNames) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> input;
    size_t raw_offset;
    size_t raw_size;
    const char* pkcs1;
    const char* pss;
  } cases[] = {
      {"raw SHA-1", Join({}, 20), 0, 20, "rsa-sha1", "rsa-pss-mgf1-sha1"},
      {"raw SHA-256", Join({}, 32), 0, 32, "rsa-sha256", "rsa-pss-mgf1-sha256"},
      {"raw SHA-384", Join({}, 48), 0, 48, "rsa-sha384", "rsa-pss-mgf1-sha384"},
      {"raw SHA-512", Join({}, 64), 0, 64, "rsa-sha512", "rsa-pss-mgf1-sha512"},
      {"SHA-1 DigestInfo", Join(kSha1Prefix, 20), 15, 20, "rsa-sha1", "rsa-pss-mgf1-sha1"},
      {"SHA-256 DigestInfo", Join(Sha2Prefix(0x31, 1, 0x20), 32), 19, 32, "rsa-sha256",
       "rsa-pss-mgf1-sha256"},
      {"SHA-384 DigestInfo", Join(Sha2Prefix(0x41, 2, 0x30), 48), 19, 48, "rsa-sha384",
       "rsa-pss-mgf1-sha384"},
      {"SHA-512 DigestInfo", Join(Sha2Prefix(0x51, 3, 0x40), 64), 19, 64, "rsa-sha512",
       "rsa-pss-mgf1-sha512"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const NormalizedHash n = NormalizeHash(c.input.data(), c.input.size());
    ASSERT_TRUE(n.ok) << n.error;
    // Pointers are compared, so the raw hash must be a view into the caller's buffer just past the
    // prefix.
    EXPECT_EQ(n.raw.data(), c.input.data() + c.raw_offset);
    EXPECT_EQ(n.raw.size(), c.raw_size);
    EXPECT_EQ(SignatureAlgorithmFor(n.raw.size(), 0), c.pkcs1);
    EXPECT_EQ(SignatureAlgorithmFor(n.raw.size(), kPadPssFlag | 0x2), c.pss);
    EXPECT_EQ(SignatureAlgorithmFor(n.raw.size(), ~kPadPssFlag), c.pkcs1) << "only 0x8 counts";
  }
  const auto info = Join(Sha2Prefix(0x41, 2, 0x30), 48);
  EXPECT_EQ(NormalizeHash(info.data(), info.size()).log_line,
            "DigestInfo detected (67 bytes total), extracted 48-byte raw hash");
  // A 32-byte slice of the DigestInfo is taken as a raw hash by its length, prefix bytes and all.
  EXPECT_EQ(NormalizeHash(info.data(), 32).log_line, "Received raw hash (32 bytes)");
}

// 51, 67 and 83 are 19-byte prefixes plus 32, 48 and 64, and 35 is 15 plus 20, so these fail on
// their prefix bytes; 36, 16 and 128 match no form.
TEST(HashFormat, RefusesEverythingElse) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> input;
  } cases[] = {
      // A DigestInfo length whose prefix names another hash, or is one byte off.
      {"51 bytes, SHA-384 prefix", Join(Sha2Prefix(0x41, 2, 0x30), 32)},
      {"67 bytes, SHA-256 prefix", Join(Sha2Prefix(0x31, 1, 0x20), 48)},
      {"83 bytes, last prefix byte off", Join(Sha2Prefix(0x51, 3, 0x41), 64)},
      {"35 bytes, zeros", std::vector<std::uint8_t>(35)},
      {"MD5+SHA-1", std::vector<std::uint8_t>(36)},
      {"16 bytes", std::vector<std::uint8_t>(16)},
      {"128 bytes", std::vector<std::uint8_t>(128)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const NormalizedHash n = NormalizeHash(c.input.data(), c.input.size());
    EXPECT_FALSE(n.ok);
    EXPECT_FALSE(n.error.empty());
  }
  EXPECT_EQ(SignatureAlgorithmFor(16, 0), "");
}

}  // namespace
}  // namespace kelvaro::bridge
