// The provider's platform-neutral pieces of key lookup: thumbprint names and key lengths.
#include <gtest/gtest.h>

#include <string>

#include "core/encoding.h"
#include "ksp/ksp_cert_lookup.h"
#include "ksp/ksp_debug_log.h"
#include "support/test_env.h"
#include "tests/ksp/ksp_harness.h"

namespace kelvaro::test {
namespace {

// Wine runs every process at High, so the words of the other levels are only seen here.
TEST(KspIntegrityTest, EveryLevelHasItsWord) {
  // Each case pairs an integrity RID with the word IntegrityRidName must return. 0x0FFF still
  // counts as Untrusted, while values between or above the listed levels, such as 0x1001 and
  // 0x5000, fall to "Other".
  const struct {
    DWORD rid;
    const char* word;
  } cases[] = {{0x0000, "Untrusted"}, {0x0FFF, "Untrusted"}, {0x1000, "Low"},   {0x2000, "Medium"},
               {0x2100, "MediumPlus"}, {0x3000, "High"},     {0x4000, "System"}, {0x4040, "AppContainer/Protected"},
               {0x1001, "Other"},      {0x5000, "Other"}};
  // The RID is streamed in hex on failure, so the message names the failing case.
  for (const auto& c : cases) EXPECT_STREQ(IntegrityRidName(c.rid), c.word) << std::hex << c.rid;
}

// Only exactly 40 hexadecimal characters pass, in any mix of case. A bad character, 39 or 41
// characters, an embedded space, the empty string and a null pointer are all refused.
TEST(KspThumbprintTest, FortyHexadecimalCharactersOfEitherCaseAreAThumbprint) {
  const struct {
    const wchar_t* name;
    bool thumbprint;
  } cases[] = {
      {L"00112233445566778899AABBCCDDEEFF01234567", true},
      {L"00112233445566778899aabbccddeeff01234567", true},
      {L"00112233445566778899aAbBcCdDeEfF01234567", true},
      {L"00112233445566778899AABBCCDDEEFF0123456G", false},  // one character is no digit
      {L"00112233445566778899AABBCCDDEEFF0123456", false},   // 39
      {L"00112233445566778899AABBCCDDEEFF012345678", false}, // 41
      {L"00112233445566778899AABBCCDDEEFF 1234567", false},
      {L"", false},
      {nullptr, false},
  };
  for (const auto& c : cases) {
    // A fresh zeroed 20-byte buffer per case, so no bytes from an earlier case can satisfy the
    // spot checks.
    BYTE hash[20] = {};
    DWORD length = 0;
    // A null name cannot be converted to UTF-8, so the failure message prints "(null)" for it
    // instead.
    EXPECT_EQ(ParseThumbprint(c.name, hash, &length), c.thumbprint) << (c.name ? WideToUtf8(c.name) : "(null)");
    // All three accepted names spell the same bytes, so one set of spot checks serves them: pairs
    // 00 11 22 33 44 55 … give byte 5 = 0x55, byte 10 = 0xAA, byte 15 = 0xFF and the last pair
    // "67" gives byte 19.
    if (c.thumbprint) {
      EXPECT_EQ(length, 20u);
      EXPECT_EQ(hash[0], 0x00);
      EXPECT_EQ(hash[5], 0x55);
      EXPECT_EQ(hash[10], 0xAA);
      EXPECT_EQ(hash[15], 0xFF);
      EXPECT_EQ(hash[19], 0x67);
    }
  }
}

// The cases probe the band edges of cbData: 125 and 249 give 1024, 250 and 270 give 2048, 398 and
// 509 give 3072, 510 and 526 give 4096. 124 falls below every band and gets the 2048 default with
// a warning, and 0 counts as invalid key info.
TEST(KspKeyBitsTest, KeyLengthFollowsTheEncodedPublicKeySize) {
  const struct {
    DWORD size;
    DWORD bits;
    const char* line;
  } cases[] = {
      {270, 2048, "    Detected RSA 2048-bit key"},
      {398, 3072, "    Detected RSA 3072-bit key"},
      {526, 4096, "    Detected RSA 4096-bit key"},
      {140, 1024, "    Detected RSA 1024-bit key"},
      {510, 4096, "    Detected RSA 4096-bit key"},
      {509, 3072, "    Detected RSA 3072-bit key"},
      {250, 2048, "    Detected RSA 2048-bit key"},
      {249, 1024, "    Detected RSA 1024-bit key"},
      {125, 1024, "    Detected RSA 1024-bit key"},
      {124, 2048, "    WARNING: Unexpected key size (cbData=124), using default 2048 bits"},
      {0, 2048, "    WARNING: Invalid public key info, using default 2048 bits"},
  };
  // Static storage of 600 bytes, so pbData points at memory larger than the largest cbData tested
  // (526).
  static BYTE bytes[600];
  for (const auto& c : cases) {
    CERT_PUBLIC_KEY_INFO info = {};
    info.PublicKey.cbData = c.size;
    info.PublicKey.pbData = bytes;
    // A KspLog per case, so Since() holds only this call's lines.
    KspLog log;
    EXPECT_EQ(KeyBitsFromPublicKey(&info), c.bits) << c.size;
    const std::string lines = log.Since();
    // Lines end in CRLF, and appending "\r\n" makes the expected text match a whole line end
    // rather than a prefix.
    EXPECT_NE(lines.find(std::string(c.line) + "\r\n"), std::string::npos) << lines;
    // The DER-size line is written exactly when cbData is nonzero. For 0, only the invalid-info
    // warning appears.
    EXPECT_EQ(lines.find("Public key DER size: " + std::to_string(c.size) + " bytes") != std::string::npos,
              c.size != 0)
        << lines;
  }
  KspLog log;
  // A null info pointer also falls back to 2048, with the same warning as cbData 0.
  EXPECT_EQ(KeyBitsFromPublicKey(nullptr), 2048u);
  EXPECT_NE(log.Since().find("WARNING: Invalid public key info"), std::string::npos);
}

}  // namespace
}  // namespace kelvaro::test
