/*
 * Checks the signing helper's hashing and request preparation against fixed results: known digests
 * of "abc" and of the empty input for each hash algorithm, the debug lines each call logs, how an
 * algorithm name maps to a hash, and what is placed in a signature request. The log checks read a
 * DebugOutputCapture. The first log test creates the capture before the service, so that the
 * constructor's line can be expected too.
 */
#include "core/signature_service.h"

#include <gtest/gtest.h>

#include <string>

#include "core/hex_text.h"
#include "support/debug_output_capture.h"

namespace kelvaro {
namespace {

using test::DebugOutputCapture;

// The characters of the view without a terminator, so that B("") is a zero-length input and gives
// the empty-input digests below.
Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

std::string Hex(const Bytes& bytes) { return HexEncode(bytes, false); }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Shared by the SHA-256 row and the out-of-range row, because both must give the same digest.
constexpr char kSha256Abc[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(SignatureService, HashesMatchTheKnownVectors) {
  const struct {
    HashAlgorithm algorithm;
    const char* data;
    const char* hash;
  } vectors[] = {
      {HashAlgorithm::SHA256, "abc", kSha256Abc},
      {HashAlgorithm::SHA256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {HashAlgorithm::SHA384, "abc",
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
      {HashAlgorithm::SHA384, "",
       "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b"},
      {HashAlgorithm::SHA512, "abc",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643c"
       "e80e2a9ac94fa54ca49f"},
      {HashAlgorithm::SHA512, "",
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd4741"
       "7a81a538327af927da3e"},
      // Any other number hashes with SHA-256.
      {static_cast<HashAlgorithm>(7), "abc", kSha256Abc},
  };
  // A const service is enough, because CalculateHash is callable on a const object.
  const SignatureService service;
  for (const auto& v : vectors) {
    // Names the algorithm as its number along with the input, so that a failing row can be told
    // apart from the others.
    SCOPED_TRACE(std::to_string(static_cast<int>(v.algorithm)) + " '" + v.data + "'");
    const auto hash = service.CalculateHash(B(v.data), v.algorithm);
    // Stops this row before an empty result would be dereferenced.
    ASSERT_TRUE(hash);
    EXPECT_EQ(Hex(*hash), v.hash);
  }
}

TEST(SignatureService, CalculateHashLogsTheAlgorithmSizeAndAShortenedHash) {
  // Created before the service so that the constructor's "initialized" line falls inside the
  // capture.
  DebugOutputCapture capture;
  const SignatureService service;
  ASSERT_TRUE(service.CalculateHash(B("abc"), HashAlgorithm::SHA384));
  const std::string log = capture.All();
  EXPECT_TRUE(Contains(log, "[INFO] SignatureService initialized\n"));
  // SHA384 is logged as its number, 1; the next test shows that the SHA-256 fallback logs 0.
  EXPECT_TRUE(Contains(log, "[INFO] Calculating hash with algorithm: 1\n"));
  EXPECT_TRUE(Contains(log, "[INFO] Data size: 3 bytes\n"));
  // Only the first 32 hex digits (16 of the 48 bytes) are logged, followed by "...".
  EXPECT_TRUE(Contains(log, "[INFO] Hash calculated (48 bytes): cb00753f45a35e8bb5a03d699ac65007...\n")) << log;
  EXPECT_FALSE(Contains(log, "ERROR"));
}

// The cases show that a name is searched for "sha256" or "SHA256", then for 384 and then for 512,
// in that order. Mixed case such as "Sha384", a hyphenated form, or no match at all falls back to
// SHA-256.
TEST(SignatureService, ParseHashAlgorithmTakesTheFirstKnownNameInItsOrder) {
  const std::pair<const char*, HashAlgorithm> cases[] = {
      {"sha256", HashAlgorithm::SHA256},
      {"SHA384", HashAlgorithm::SHA384},
      {"rsa-sha512-pss", HashAlgorithm::SHA512},
      {"SHA512withRSA", HashAlgorithm::SHA512},
      {"SHA512 sha256", HashAlgorithm::SHA256},  // sha256 is looked for first
      {"sha384 SHA512", HashAlgorithm::SHA384},
      {"Sha384", HashAlgorithm::SHA256},
      {"SHA-384", HashAlgorithm::SHA256},
      {"RSASSA-PSS", HashAlgorithm::SHA256},
      {"", HashAlgorithm::SHA256},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(SignatureService::ParseHashAlgorithm(name), expected) << name;
  }
}

// The service is built before the capture, so only the lines of the request itself are checked
// here.
TEST(SignatureService, PreparesTheRequestWithTheNameUnchanged) {
  const SignatureService service;
  DebugOutputCapture capture;
  const auto request = service.PrepareSignatureRequest(B("abc"), "identity-42", "RSASSA-PSS");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->sign_identity_id, "identity-42");
  // "RSASSA-PSS" names no known hash, so the digest is SHA-256 of "abc" in Base64.
  EXPECT_EQ(request->digest_value, "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");  // SHA-256
  EXPECT_EQ(request->signature_algorithm, "RSASSA-PSS");
  const std::string log = capture.All();
  for (const char* line : {"[INFO] Preparing signature request\n", "[INFO] Sign identity ID: identity-42\n",
                           "[INFO] Algorithm: RSASSA-PSS\n", "[INFO] Calculating hash with algorithm: 0\n",
                           "[INFO] Digest value (Base64): ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qc...\n",
                           "[INFO] Signature request prepared successfully\n"}) {
    EXPECT_TRUE(Contains(log, line)) << line;
  }

  // A name that holds "SHA384" selects SHA-384. Its 48-byte digest becomes 64 Base64 characters,
  // and the name itself is stored unchanged.
  const auto sha384 = service.PrepareSignatureRequest(B("abc"), "id", "SHA384withRSA");
  ASSERT_TRUE(sha384);
  EXPECT_EQ(sha384->digest_value, "ywB1P0WjXou1oD1pmsZQBycsMqsO3tFjGotgWkP/W+2AhgcroefMI1i67KE0yCWn");
  EXPECT_EQ(sha384->signature_algorithm, "SHA384withRSA");
}

}  // namespace
}  // namespace kelvaro
