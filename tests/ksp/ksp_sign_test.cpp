// Signing through the bridge, with a stand-in bridge of scripted answers in the system folder:
// size queries, buffer rules, what reaches the bridge, signatures of the wrong size, failures,
// and many threads signing at once.
#include <windows.h>
#include <bcrypt.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "tests/ksp/ksp_harness.h"

namespace kelvaro::test {
namespace {

// The tests expect the bridge to be unmapped again after every sign call, whatever the outcome.
bool BridgeLoaded() { return GetModuleHandleW(L"veltra_sign_bridge.dll") != nullptr; }

// The bridge at FakeBridgePath() picks its answer from this variable. TearDown sets it to the
// empty string so no script reaches the next test.
void Script(const std::string& script) { SetEnvironmentVariableA("KELVARO_FAKE_BRIDGE", script.c_str()); }

// Each test starts with no provider certificates in the store, the "alpha" test key linked, and
// its key open by thumbprint.
class KspSignTest : public KspTest {
 protected:
  void SetUp() override {
    // The base SetUp runs first, since OpenKey needs the table and provider handle it prepares.
    KspTest::SetUp();
    RemoveVeltraCertificates();
    alpha_ = LoadTestKey("alpha");
    linked_ = std::make_unique<ScopedLinkedCertificate>(alpha_);
    // ASSERT, so a failed open stops the test before any call signs with handle 0.
    ASSERT_EQ(OpenKey(alpha_.thumbprint, &key_), 0);
  }
  void TearDown() override {
    KspTest::TearDown();
    // The linked certificate is removed and the script cleared after the base teardown, so neither
    // carries into the next test.
    linked_.reset();
    Script("");
  }

  // The output size passed is the vector's own size, so each test chooses the buffer size by
  // sizing the vector. The const_cast exists only because SignHash takes a non-const input.
  SECURITY_STATUS Sign(const std::vector<BYTE>& hash, std::vector<BYTE>* signature, DWORD flags, void* padding,
                       DWORD* result) {
    return t_->SignHash(provider_, key_, padding, const_cast<BYTE*>(hash.data()), static_cast<DWORD>(hash.size()),
                        signature->data(), static_cast<DWORD>(signature->size()), result, flags);
  }

  TestKey alpha_;
  std::unique_ptr<ScopedLinkedCertificate> linked_;
  NCRYPT_KEY_HANDLE key_ = 0;
};

TEST_F(KspSignTest, SizeQueriesAndShortBuffersNeverLoadTheBridge) {
  // An empty path installs no bridge, so these calls must succeed or fail without one.
  ScopedSystemBridge no_bridge(L"");
  const std::vector<BYTE> hash = HashWith(BCRYPT_SHA256_ALGORITHM, "size query");
  KspLog log;
  DWORD result = 0;
  // A null output with size 0 is a size query: it answers 256, the signature length of the alpha
  // key.
  EXPECT_EQ(t_->SignHash(provider_, key_, nullptr, const_cast<BYTE*>(hash.data()), 32, nullptr, 0, &result, 0), 0);
  EXPECT_EQ(result, 256u);
  std::vector<BYTE> short_buffer(255, 0xCC);
  result = 0;
  // One byte short gives kBufferTooSmall, still reports 256, and leaves all 255 bytes at 0xCC.
  EXPECT_EQ(Sign(hash, &short_buffer, 0, nullptr, &result), kBufferTooSmall);
  EXPECT_EQ(result, 256u);
  EXPECT_EQ(short_buffer, std::vector<BYTE>(255, 0xCC));
  // A null result pointer is refused even with a buffer present.
  EXPECT_EQ(Sign(hash, &short_buffer, 0, nullptr, nullptr), kInvalidParameter);
  const std::string lines = log.Since();
  EXPECT_EQ(lines.find("Sending raw hash to API"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("Bridge"), std::string::npos) << lines;
}

TEST_F(KspSignTest, TheHashFlagsAndKeyNameReachTheBridgeUnchanged) {
  ScopedSystemBridge bridge(FakeBridgePath());
  ASSERT_TRUE(bridge.ok()) << bridge.error();
  Script("echo");
  // A SHA-256 DigestInfo, as some callers pass it, with the PKCS #1 padding flag.
  std::vector<BYTE> digest_info = {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                   0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
  const std::vector<BYTE> hash = HashWith(BCRYPT_SHA256_ALGORITHM, "digest info");
  // The 19-byte DigestInfo prefix plus the 32-byte hash makes the 51 bytes that must reach the
  // bridge unchanged.
  digest_info.insert(digest_info.end(), hash.begin(), hash.end());
  BCRYPT_PKCS1_PADDING_INFO padding = {BCRYPT_SHA256_ALGORITHM};
  // 300 bytes, 44 more than the key's size, to show nothing past byte 256 is written.
  std::vector<BYTE> signature(300, 0xCC);
  DWORD result = 0;
  KspLog log;
  ASSERT_EQ(Sign(digest_info, &signature, BCRYPT_PAD_PKCS1, &padding, &result), 0);
  EXPECT_EQ(result, 256u);
  EXPECT_FALSE(BridgeLoaded());

  // The echo is shorter than the key: it stands at the end, zeros before it, the whole
  // signature-sized part written and nothing behind it.
  std::vector<BYTE> echo(8);
  // The echo is laid out as 4 bytes of flags, 4 bytes of hash size (51), the 51 hash bytes, then
  // the low byte of each thumbprint character. With a 40-character thumbprint that is 99 bytes, so
  // 157 zeros precede it.
  const DWORD flags = BCRYPT_PAD_PKCS1;
  const DWORD size = 51;
  memcpy(echo.data(), &flags, 4);
  memcpy(echo.data() + 4, &size, 4);
  echo.insert(echo.end(), digest_info.begin(), digest_info.end());
  for (wchar_t c : alpha_.thumbprint) echo.push_back(static_cast<BYTE>(c));
  std::vector<BYTE> expected(256 - echo.size(), 0);
  expected.insert(expected.end(), echo.begin(), echo.end());
  // Only the first 256 bytes carry the signature; the 44 bytes behind them must still be 0xCC.
  EXPECT_EQ(std::vector<BYTE>(signature.begin(), signature.begin() + 256), expected);
  EXPECT_EQ(std::vector<BYTE>(signature.begin() + 256, signature.end()), std::vector<BYTE>(44, 0xCC));

  const std::string lines = log.Since();
  // Each line must appear whole. Together they show the key name, hash size, a hash prefix, the
  // padding algorithm, the flags, the DigestInfo diagnosis and the final size.
  for (const std::string& line :
       {">>> VeltraSignHash: keyName='" + WideToUtf8(alpha_.thumbprint) + "' hashSize=51",
        std::string("    Hash prefix (8/51 bytes): 30 31 30 0D 06 09 60 86 ..."),
        std::string("    PaddingInfo: algorithm='SHA256'"), std::string("    Flags: 0x00000002"),
        std::string("    WARNING: Non-standard hash size 51 (expected 32/48/64 for raw SHA-256/384/512)"),
        std::string("    Likely DigestInfo wrapping SHA-256 hash (51 bytes)"),
        std::string("    Sending raw hash to API (API will construct DigestInfo internally)"),
        std::string("    Calling HSM via bridge DLL with 51 bytes, flags=0x00000002..."),
        std::string("<<< VeltraSignHash: SUCCESS sigSize=256 (HSM real signature)")}) {
    EXPECT_NE(lines.find(line + "\r\n"), std::string::npos) << line << "\n" << lines;
  }
}

// Each case sends a hash chosen for its size or first byte, and checks the line naming its format.
// Every case passes null padding info and expects that to be logged.
TEST_F(KspSignTest, DiagnosticsNameTheHashFormats) {
  ScopedSystemBridge bridge(FakeBridgePath());
  Script("echo");
  const struct {
    std::vector<BYTE> hash;
    DWORD flags;
    const char* line;
  } cases[] = {
      {std::vector<BYTE>(36, 0x11), 0, "    Likely TLS 1.0/1.1 MD5+SHA1 concatenation (16+20=36 bytes)"},
      {std::vector<BYTE>(20, 0x22), 0, "    Unknown format (first byte: 0x22)"},
      {std::vector<BYTE>(40, 0x30), 0, "    Possible DigestInfo structure (starts with 0x30, total 40 bytes)"},
      {std::vector<BYTE>(48, 0x01), BCRYPT_PAD_PSS, "    PSS padding detected - forwarding to HSM"},
      {std::vector<BYTE>(48, 0x01), BCRYPT_PAD_PSS, "    Expected signature size: 256 bytes (key size)"},
  };
  for (const auto& c : cases) {
    // A fresh 256-byte buffer per case, exactly the key's size.
    std::vector<BYTE> signature(256);
    DWORD result = 0;
    KspLog log;
    EXPECT_EQ(Sign(c.hash, &signature, c.flags, nullptr, &result), 0);
    const std::string lines = log.Since();
    EXPECT_NE(lines.find(std::string(c.line) + "\r\n"), std::string::npos) << c.line << "\n" << lines;
    EXPECT_NE(lines.find("    PaddingInfo: NULL (no padding info provided)"), std::string::npos);
  }
}

TEST_F(KspSignTest, ASignatureOfAnotherSizeIsPaddedOrRefused) {
  ScopedSystemBridge bridge(FakeBridgePath());
  const std::vector<BYTE> hash = HashWith(BCRYPT_SHA256_ALGORITHM, "sizes");
  {
    // A signature whose leading zero bytes were dropped is the same number: left-padded.
    Script("bytes:00" + std::string(2, '0') + "0102");
    std::vector<BYTE> signature(256, 0xCC);
    DWORD result = 0;
    KspLog log;
    ASSERT_EQ(Sign(hash, &signature, 0, nullptr, &result), 0);
    std::vector<BYTE> expected(254, 0);
    expected.push_back(0x01);
    expected.push_back(0x02);
    EXPECT_EQ(signature, expected);
    EXPECT_EQ(result, 256u);
    EXPECT_NE(log.Since().find("left-padded with zeros"), std::string::npos);
  }
  {
    // More bytes than the key's size are no signature of this key: never cut and passed on.
    Script("bytes:" + std::string(257 * 2, '7'));
    std::vector<BYTE> signature(512, 0xCC);
    DWORD result = 0;
    KspLog log;
    EXPECT_EQ(Sign(hash, &signature, 0, nullptr, &result), kInternalError);
    EXPECT_NE(log.Since().find("<<< VeltraSignHash: NTE_INTERNAL_ERROR (signature longer than key size)"),
              std::string::npos);
    // The bridge is unloaded on this refusal too.
    EXPECT_FALSE(BridgeLoaded());
  }
}

TEST_F(KspSignTest, BridgeFailuresBecomeInternalErrorsWithTheirTextInTheLog) {
  const std::vector<BYTE> hash = HashWith(BCRYPT_SHA256_ALGORITHM, "failures");
  // Each case pairs a bridge file and a script with the log lines expected. Every case must end in
  // kInternalError, with the size still reported as 256.
  const struct {
    std::wstring bridge;
    std::string script;
    std::vector<std::string> lines;
  } cases[] = {
      {FakeBridgePath(), "fail:USER_TYPE_MISSING for thumbprint " + WideToUtf8(alpha_.thumbprint),
       {"    HSM signature failed (hr=0x80004005, pSig=0000000000000000, size=0): USER_TYPE_MISSING for thumbprint " +
            WideToUtf8(alpha_.thumbprint),
        "<<< VeltraSignHash: NTE_INTERNAL_ERROR (HSM failed)"}},
      // A success without a signature is no signature.
      {FakeBridgePath(), "bytes:", {"<<< VeltraSignHash: NTE_INTERNAL_ERROR (HSM failed)"}},
      {L"", "echo", {"    Bridge DLL not found", "<<< VeltraSignHash: NTE_INTERNAL_ERROR (bridge DLL not found)"}},
      {BridgeWithoutExportsPath(), "echo",
       {"    Bridge DLL loaded but functions not found",
        "<<< VeltraSignHash: NTE_INTERNAL_ERROR (bridge functions missing)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    // A bridge per case, removed when the iteration ends, so the cases do not share a file.
    ScopedSystemBridge bridge(c.bridge);
    ASSERT_TRUE(bridge.ok()) << bridge.error();
    Script(c.script);
    std::vector<BYTE> signature(256, 0xCC);
    DWORD result = 0;
    KspLog log;
    EXPECT_EQ(Sign(hash, &signature, 0, nullptr, &result), kInternalError);
    EXPECT_EQ(result, 256u);
    const std::string lines = log.Since();
    for (const std::string& line : c.lines) EXPECT_NE(lines.find(line + "\r\n"), std::string::npos) << line << "\n" << lines;
    EXPECT_FALSE(BridgeLoaded());
  }
}

// With the key blob of alpha, the bridge produces real signatures. Each of SHA-256, -384 and -512
// is tried with both PKCS#1 v1.5 and PSS.
TEST_F(KspSignTest, SignaturesVerifyWithTheExportedPublicKey) {
  ScopedSystemBridge bridge(FakeBridgePath());
  Script("sign:" + alpha_.blob_path);
  std::vector<BYTE> public_blob;
  ASSERT_EQ(ExportPublicKey(t_, provider_, key_, &public_blob), 0);
  for (const wchar_t* algorithm : {BCRYPT_SHA256_ALGORITHM, BCRYPT_SHA384_ALGORITHM, BCRYPT_SHA512_ALGORITHM}) {
    for (bool pss : {false, true}) {
      SCOPED_TRACE(WideToUtf8(algorithm) + (pss ? " PSS" : " PKCS1"));
      const std::vector<BYTE> hash = HashWith(algorithm, "verify me");
      std::vector<BYTE> signature;
      ASSERT_EQ(SignWithKey(t_, provider_, key_, hash, pss, &signature), 0);
      EXPECT_EQ(signature.size(), 256u);
      EXPECT_TRUE(VerifiesWithRsaPublicBlob(public_blob, algorithm, hash, signature, pss));
      // A different hash must fail, showing the verification is not trivially true.
      EXPECT_FALSE(VerifiesWithRsaPublicBlob(public_blob, algorithm, HashWith(algorithm, "something else"), signature, pss));
    }
  }
}

TEST_F(KspSignTest, ManyThreadsSignAtOnceWithoutLeaks) {
  ScopedSystemBridge bridge(FakeBridgePath());
  Script("sign:" + alpha_.blob_path);
  constexpr int kThreads = 8;
  // Each thread signs per_thread distinct hashes. A signature counts only if it is 256 bytes and
  // verifies, and SignOnThreads' result is compared with threads × rounds.
  auto sign_on_threads = [&](int per_thread) {
    return SignOnThreads(kThreads, per_thread, [&](int t, int i) {
      const std::vector<BYTE> hash = HashWith(BCRYPT_SHA256_ALGORITHM, "thread " + std::to_string(t) + " " + std::to_string(i));
      std::vector<BYTE> signature(256);
      DWORD result = 0;
      return Sign(hash, &signature, 0, nullptr, &result) == 0 && result == 256 &&
             VerifiesWithCertificate(alpha_.der, BCRYPT_SHA256_ALGORITHM, hash, signature, false);
    });
  };
  // A first round sets up what the process keeps once contention has been seen (Wine gives a
  // contended lock its wait object lazily); that is no leak.
  ASSERT_EQ(sign_on_threads(2), kThreads * 2);
  // The baseline is taken after the warm-up round, so handles created on first contention are not
  // counted.
  const int handles_before = CountProcessHandles();
  // 8 threads × 10 signatures = 80 calls.
  EXPECT_EQ(sign_on_threads(10), kThreads * 10);
  EXPECT_FALSE(BridgeLoaded());
  // A handle kept per signature would leave 80 behind.
  EXPECT_LT(CountProcessHandles(), handles_before + 8);
}

}  // namespace
}  // namespace kelvaro::test
