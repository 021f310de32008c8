// End to end: a certificate linked as the program links it (CertStoreManager, mappings, token),
// the real sign bridge in the system folder, the loopback identity service signing for real,
// and signatures through the provider checked with the public key the provider exports.
#include <windows.h>
#include <bcrypt.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "core/hex_text.h"
#include "core/secure_storage.h"
#include "support/log_lines.h"
#include "support/loopback_service.h"
#include "support/test_env.h"
#include "tests/ksp/ksp_harness.h"
#include "tests/ksp/ksp_link.h"

namespace kelvaro::test {
namespace {

constexpr char kAddress[] = "127.0.7.1";
constexpr char kRawSignaturePath[] = "/trustedx-resources/esigp/v1/signatures/server/raw";

// The requests for a signature among the service's records.
size_t SigningRequests(const nlohmann::json& records) {
  size_t count = 0;
  for (const auto& record : records) count += record["path"] == kRawSignaturePath ? 1 : 0;
  return count;
}

bool IsUtf8(const std::string& text) {
  return text.empty() || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                             static_cast<int>(text.size()), nullptr, 0) > 0;
}

class KspEndToEndTest : public KspTest {
 protected:
  static void SetUpTestSuite() {
    service_ = new LoopbackService({.kind = "identity", .address = kAddress, .port = 8082, .lifetime_seconds = 120});
  }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  void SetUp() override {
    KspTest::SetUp();
    ASSERT_TRUE(service_->Ready());
    ASSERT_TRUE(service_->SetModes(nlohmann::json::array()));
    ASSERT_TRUE(service_->ClearRecords());
    link_ = std::make_unique<ScopedLink>(LinkRequest{kAddress, kDefaultToken, "id-ciudadano", "ciudadano", SignBridgePath()});
    ASSERT_EQ(link_->error(), "");
    ASSERT_EQ(OpenKey(Utf8ToWide(link_->thumbprint()), &key_), 0);
    ASSERT_EQ(ExportPublicKey(t_, provider_, key_, &public_key_), 0);
  }
  void TearDown() override {
    KspTest::TearDown();
    link_.reset();
  }

  static inline LoopbackService* service_ = nullptr;
  std::unique_ptr<ScopedLink> link_;
  NCRYPT_KEY_HANDLE key_ = 0;
  std::vector<BYTE> public_key_;
};

TEST_F(KspEndToEndTest, SignaturesFromTheServiceVerifyWithTheExportedKey) {
  const struct {
    const wchar_t* hash;
    bool pss;
    const char* algorithm;
  } cases[] = {
      {BCRYPT_SHA256_ALGORITHM, false, "rsa-sha256"}, {BCRYPT_SHA384_ALGORITHM, false, "rsa-sha384"},
      {BCRYPT_SHA512_ALGORITHM, false, "rsa-sha512"}, {BCRYPT_SHA256_ALGORITHM, true, "rsa-pss-mgf1-sha256"},
      {BCRYPT_SHA384_ALGORITHM, true, "rsa-pss-mgf1-sha384"}, {BCRYPT_SHA512_ALGORITHM, true, "rsa-pss-mgf1-sha512"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.algorithm);
    ASSERT_TRUE(service_->ClearRecords());
    const std::vector<BYTE> hash = HashWith(c.hash, std::string("document for ") + c.algorithm);
    std::vector<BYTE> signature;
    ASSERT_EQ(SignWithKey(t_, provider_, key_, hash, c.pss, &signature), 0);
    EXPECT_EQ(signature.size(), 256u);
    EXPECT_TRUE(VerifiesWithRsaPublicBlob(public_key_, c.hash, hash, signature, c.pss));
    EXPECT_TRUE(VerifiesWithCertificate(link_->certificate(), c.hash, hash, signature, c.pss));
    // One remote request per signature (the size query made none), with the identity, the
    // algorithm and the hash the caller gave.
    const nlohmann::json records = service_->Records();
    ASSERT_EQ(records.size(), 1u) << records.dump();
    const nlohmann::json body = nlohmann::json::parse(records[0]["body"].get<std::string>());
    EXPECT_EQ(body["sign_identity_id"], "id-ciudadano");
    EXPECT_EQ(body["signature_algorithm"], c.algorithm);
    EXPECT_EQ(body["digest_value"], Base64Encode(Bytes(hash.begin(), hash.end())));
  }
}

TEST_F(KspEndToEndTest, BridgeFailuresBecomeInternalErrorsWithTheBridgesText) {
  const std::vector<BYTE> hash = HashWith(BCRYPT_SHA256_ALGORITHM, "refused");
  {
    ASSERT_TRUE(service_->SetModes(nlohmann::json::array({{{"mode", "respond"}, {"status", 500}}})));
    KspLog log;
    std::vector<BYTE> signature;
    EXPECT_EQ(SignWithKey(t_, provider_, key_, hash, false, &signature), kInternalError);
    const std::string lines = log.Since();
    EXPECT_NE(lines.find("): Failed to get signature from Veltra API\r\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("<<< VeltraSignHash: NTE_INTERNAL_ERROR (HSM failed)"), std::string::npos) << lines;
    ASSERT_TRUE(service_->SetModes(nlohmann::json::array()));
  }
  {
    ASSERT_TRUE(SecureStorage::DeleteToken("oauth_access_token_ciudadano"));
    KspLog log;
    std::vector<BYTE> signature;
    EXPECT_EQ(SignWithKey(t_, provider_, key_, hash, false, &signature), kInternalError);
    const std::string lines = log.Since();
    EXPECT_NE(lines.find("    HSM signature failed (hr=0x80004005, pSig=0000000000000000, size=0): "
                         "No OAuth token available for ciudadano user type\r\n"),
              std::string::npos)
        << lines;
  }
}

// The raw signature is binary: the shared log must stay text, one line per line, with the
// signature's bytes readable in it.
TEST_F(KspEndToEndTest, TheLogStaysTextAndShowsTheSignatureInHex) {
  const std::vector<BYTE> hash = HashWith(BCRYPT_SHA256_ALGORITHM, "logged as text");
  LogCursor log;
  std::vector<BYTE> signature;
  ASSERT_EQ(SignWithKey(t_, provider_, key_, hash, false, &signature), 0);
  const std::string whole = ReadFileBytes(LogFilePath());
  EXPECT_EQ(whole.find('\0'), std::string::npos);
  EXPECT_TRUE(IsUtf8(whole));
  std::vector<std::string> bodies;
  for (const std::string& message : log.Messages()) {
    if (message.rfind("Response Body: ", 0) == 0) bodies.push_back(message);
  }
  ASSERT_EQ(bodies.size(), 1u) << log.Text();
  EXPECT_EQ(bodies[0], "Response Body: [256 bytes, hex] " + HexEncode(signature.data(), signature.size(), true));
}

// A signature whose answer is cut short was still asked for and answered: it fails, and no other
// route asks the service to sign the same hash again.
TEST_F(KspEndToEndTest, ASignatureCutShortFailsAndIsAskedForOnce) {
  ASSERT_TRUE(service_->SetModes(nlohmann::json::array(
      {{{"mode", "truncated"}, {"path", kRawSignaturePath}, {"body", "first bytes of a signature"}}})));
  ASSERT_TRUE(service_->ClearRecords());
  LogCursor log;
  std::vector<BYTE> signature;
  EXPECT_EQ(SignWithKey(t_, provider_, key_, HashWith(BCRYPT_SHA256_ALGORITHM, "cut short"), false, &signature),
            kInternalError);
  EXPECT_EQ(SigningRequests(service_->Records()), 1u) << service_->Records().dump();
  EXPECT_TRUE(log.Contains("  Response body incomplete [+")) << log.Text();
  EXPECT_TRUE(log.Contains("POST failed with non-retryable error after strategy ")) << log.Text();
  EXPECT_FALSE(log.Contains("trying next strategy"));
}

TEST_F(KspEndToEndTest, ManyThreadsSignThroughTheBridgeAtOnce) {
  constexpr int kThreads = 8;
  auto sign_on_threads = [&](int per_thread) {
    return SignOnThreads(kThreads, per_thread, [&](int t, int i) {
      const std::vector<BYTE> hash =
          HashWith(BCRYPT_SHA256_ALGORITHM, "thread " + std::to_string(t) + " signature " + std::to_string(i));
      std::vector<BYTE> signature;
      const bool pss = (i % 2) == 1;
      return SignWithKey(t_, provider_, key_, hash, pss, &signature) == 0 &&
             VerifiesWithRsaPublicBlob(public_key_, BCRYPT_SHA256_ALGORITHM, hash, signature, pss);
    });
  };
  // A first round sets up what the process keeps once (TLS sessions, the lazily made wait
  // objects of contended locks): no leak.
  ASSERT_EQ(sign_on_threads(2), kThreads * 2);
  const int handles_before = CountProcessHandles();
  EXPECT_EQ(sign_on_threads(25), 200);
  EXPECT_EQ(GetModuleHandleW(L"veltra_sign_bridge.dll"), nullptr);
  // A handle kept per signature would leave 200 behind.
  EXPECT_LT(CountProcessHandles(), handles_before + 8);
}

}  // namespace
}  // namespace kelvaro::test
