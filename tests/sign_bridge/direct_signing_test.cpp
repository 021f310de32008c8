// The direct signing path end to end, through the loaded DLL: thumbprint mappings and tokens in
// the prefix's credential store, the service hosts in the machine's settings, the loopback
// identity service signing for real, and every signature verified against the certificate.

#include <gtest/gtest.h>
#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge_library.h"
#include "core/encoding.h"
#include "core/secure_storage.h"
#include "remote_signing_fixture.h"
#include "support/debug_output_capture.h"
#include "support/loopback_service.h"
#include "vault_test_util.h"

namespace kelvaro {
namespace {

using test::BridgeLibrary;
using test::Certificate;
using test::CertificateOf;
using test::HashWith;
using test::kKelvaroKey;
using test::kSettingsKey;
using test::LoopbackService;
using test::MachineValue;
using test::StoredToken;
using test::VerifiesWithCertificate;

// This executable's loopback address; the development service port is fixed.
constexpr char kServiceAddress[] = "127.0.6.1";
// Production hosts point at an address where nothing listens.
constexpr char kProductionAddress[] = "127.0.6.2";
// Prefixes put before a digest in the prefixed cases. Their sizes, 15 and 19 bytes, plus digests
// of 20, 32, 48 and 64 bytes, give the lengths 35, 51, 67 and 83.
const Bytes kSha1Prefix = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                           0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};
const Bytes kSha256Prefix = {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                             0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
const Bytes kSha384Prefix = {0x30, 0x41, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                             0x65, 0x03, 0x04, 0x02, 0x02, 0x05, 0x00, 0x04, 0x30};
const Bytes kSha512Prefix = {0x30, 0x51, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                             0x65, 0x03, 0x04, 0x02, 0x03, 0x05, 0x00, 0x04, 0x40};

// What one Sign call left behind: its result, the signature copied out before being freed, the
// thread's failure text, and whether both outputs kept their sentinels.
struct SignOutcome {
  HRESULT hr;
  Bytes signature;
  std::string last_error;
  bool outputs_untouched;
};

// The suite starts one identity service at a fixed address and reads both certificates from its
// configuration. Each test loads the bridge and sets the machine values that choose the
// environment and the service hosts.
class DirectSigning : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    service_ = new LoopbackService({.kind = "identity", .address = kServiceAddress, .port = 8082,
                                    .lifetime_seconds = 120});
    // A failure here only returns, and SetUp then fails every test through its checks on Ready and
    // citizen_.
    if (!service_->Ready()) return;
    const auto configured = service_->Configure(nlohmann::json::object());
    if (!configured) return;
    citizen_ = new Certificate(CertificateOf("id-ciudadano", *configured));
    professional_ = new Certificate(CertificateOf("id-profesional", *configured));
  }
  static void TearDownTestSuite() {
    delete citizen_;
    delete professional_;
    delete service_;
  }

  // The development hosts point at the loopback service, and the production hosts point where
  // nothing listens, so a call that picks production fails. The service's modes and records are
  // cleared so each test starts with none.
  void SetUp() override {
    ASSERT_TRUE(service_->Ready());
    ASSERT_NE(citizen_, nullptr);
    ASSERT_TRUE(bridge_.Loaded());
    ASSERT_TRUE(environment_.Set("desa"));
    ASSERT_TRUE(citizen_dev_.Set(kServiceAddress));
    ASSERT_TRUE(professional_dev_.Set(kServiceAddress));
    ASSERT_TRUE(citizen_prod_.Set(kProductionAddress));
    ASSERT_TRUE(professional_prod_.Set(kProductionAddress));
    service_->SetModes(nlohmann::json::array());
    service_->ClearRecords();
  }

  // The outputs start at sentinels (0x10 and 3), so a failure that writes neither can be detected.
  // On success the bytes are copied and the block is handed to the bridge's Free. The failure text
  // is read last, on this same thread.
  SignOutcome Sign(const std::wstring& thumbprint, const Bytes& hash, DWORD flags) {
    BYTE* sig = reinterpret_cast<BYTE*>(0x10);
    DWORD size = 3;
    SignOutcome outcome;
    outcome.hr = bridge_.Sign(thumbprint.c_str(), hash.data(), static_cast<DWORD>(hash.size()),
                              flags, &sig, &size);
    outcome.outputs_untouched = sig == reinterpret_cast<BYTE*>(0x10) && size == 3;
    if (outcome.hr == S_OK) {
      outcome.signature.assign(sig, sig + size);
      bridge_.Free(sig);
    }
    outcome.last_error = bridge_.LastError();
    return outcome;
  }

  static LoopbackService* service_;
  static Certificate* citizen_;
  static Certificate* professional_;

  BridgeLibrary bridge_;
  // The machine values the bridge reads: the environment under one key, and the four host values,
  // by profile and environment, under the settings key.
  MachineValue environment_{kKelvaroKey, L"Environment"};
  MachineValue citizen_dev_{kSettingsKey, L"CitizenHostDev"};
  MachineValue professional_dev_{kSettingsKey, L"ProfessionalHostDev"};
  MachineValue citizen_prod_{kSettingsKey, L"CitizenHostProd"};
  MachineValue professional_prod_{kSettingsKey, L"ProfessionalHostProd"};
};

LoopbackService* DirectSigning::service_ = nullptr;
Certificate* DirectSigning::citizen_ = nullptr;
Certificate* DirectSigning::professional_ = nullptr;

// Mappings and tokens as a linking leaves them, for both certificates.
struct Linked {
  // Stores, for each certificate, its profile and sign identity under keys built from its
  // thumbprint, plus one access token per profile. Each entry is its own StoredToken, so a case
  // can remove exactly one.
  explicit Linked(const Certificate& citizen, const Certificate& professional)
      : citizen_type("user_type_by_thumbprint_" + citizen.thumbprint, "ciudadano"),
        citizen_identity("sign_identity_by_thumbprint_" + citizen.thumbprint, citizen.id),
        professional_type("user_type_by_thumbprint_" + professional.thumbprint, "profesional"),
        professional_identity("sign_identity_by_thumbprint_" + professional.thumbprint,
                              professional.id),
        citizen_token("oauth_access_token_ciudadano", test::kDefaultToken),
        professional_token("oauth_access_token_profesional", test::kDefaultToken) {}
  StoredToken citizen_type, citizen_identity, professional_type, professional_identity;
  StoredToken citizen_token, professional_token;
};

// Each case signs a fresh digest, with or without a prefix. It checks the signature against the
// certificate, the single request the service saw, and the log.
TEST_F(DirectSigning, SignaturesVerifyForEveryHashFormAndPadding) {
  Linked linked(*citizen_, *professional_);
  struct Case {
    const char* what;
    LPCWSTR hash_algorithm;
    const Bytes* prefix;  // null: the raw hash
    bool pss;
    const char* algorithm_name;
  } cases[] = {
      {"SHA-256 raw, PKCS#1", BCRYPT_SHA256_ALGORITHM, nullptr, false, "rsa-sha256"},
      {"SHA-384 raw, PKCS#1", BCRYPT_SHA384_ALGORITHM, nullptr, false, "rsa-sha384"},
      {"SHA-512 raw, PKCS#1", BCRYPT_SHA512_ALGORITHM, nullptr, false, "rsa-sha512"},
      {"SHA-256 raw, PSS", BCRYPT_SHA256_ALGORITHM, nullptr, true, "rsa-pss-mgf1-sha256"},
      {"SHA-384 raw, PSS", BCRYPT_SHA384_ALGORITHM, nullptr, true, "rsa-pss-mgf1-sha384"},
      {"SHA-512 raw, PSS", BCRYPT_SHA512_ALGORITHM, nullptr, true, "rsa-pss-mgf1-sha512"},
      {"SHA-256 DigestInfo, PKCS#1", BCRYPT_SHA256_ALGORITHM, &kSha256Prefix, false, "rsa-sha256"},
      {"SHA-384 DigestInfo, PKCS#1", BCRYPT_SHA384_ALGORITHM, &kSha384Prefix, false, "rsa-sha384"},
      {"SHA-512 DigestInfo, PKCS#1", BCRYPT_SHA512_ALGORITHM, &kSha512Prefix, false, "rsa-sha512"},
      {"SHA-512 DigestInfo, PSS", BCRYPT_SHA512_ALGORITHM, &kSha512Prefix, true,
       "rsa-pss-mgf1-sha512"},
      {"SHA-1 DigestInfo, PSS", BCRYPT_SHA1_ALGORITHM, &kSha1Prefix, true, "rsa-pss-mgf1-sha1"},
      {"SHA-1 DigestInfo, PKCS1", BCRYPT_SHA1_ALGORITHM, &kSha1Prefix, false, "rsa-sha1"},
  };
  // n alternates the certificate, citizen on even cases and professional on odd, and makes every
  // message differ; case 0 hashes "message 0".
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Certificate& cert = (n % 2 == 0) ? *citizen_ : *professional_;
    const Bytes digest = HashWith(c.hash_algorithm, "message " + std::to_string(n++));
    // Prefixed input: for example, 19 prefix bytes plus a 32-byte SHA-256 digest make 51 bytes.
    Bytes input = c.prefix ? *c.prefix : Bytes();
    input.insert(input.end(), digest.begin(), digest.end());
    // Records are cleared for each case, so exactly one request must be recorded.
    service_->ClearRecords();
    test::DebugOutputCapture capture;

    // Flag 0x8 asks for PSS, and 0 asks for PKCS#1.
    const SignOutcome outcome = Sign(cert.thumbprint_wide, input, c.pss ? 0x8 : 0);
    ASSERT_EQ(outcome.hr, S_OK) << outcome.last_error;
    EXPECT_EQ(outcome.signature.size(), 256u);
    // Wine's BCrypt has no PSS over SHA-1 (STATUS_NOT_IMPLEMENTED): that signature is checked by
    // its request alone.
    const bool wine_cannot_verify = c.pss && c.hash_algorithm == std::wstring(BCRYPT_SHA1_ALGORITHM);
    if (!wine_cannot_verify) {
      // Only the bare digest is verified, since the prefix only wraps it; the request body
      // likewise carries the digest alone.
      EXPECT_TRUE(VerifiesWithCertificate(cert.der, c.hash_algorithm, digest, outcome.signature, c.pss));
    }

    const nlohmann::json records = service_->Records();
    ASSERT_EQ(records.size(), 1u);
    const nlohmann::json& r = records[0];
    EXPECT_EQ(r.at("method").get<std::string>(), "POST");
    EXPECT_EQ(r.at("path").get<std::string>(), "/trustedx-resources/esigp/v1/signatures/server/raw");
    EXPECT_EQ(test::RecordedHeader(r, "Authorization"),
              std::string("Bearer ") + test::kDefaultToken);
    // The body must match this exact text, keys in this order: the base64 digest without any
    // prefix, the certificate's sign identity, and the algorithm name the case expects.
    EXPECT_EQ(r.at("body").get<std::string>(),
              "{\"digest_value\":\"" + Base64Encode(digest) + "\",\"sign_identity_id\":\"" +
                  cert.id + "\",\"signature_algorithm\":\"" + c.algorithm_name + "\"}");
    const std::string log = capture.All();
    // The token's length may appear in the log, but never the token itself.
    EXPECT_NE(log.find("] [INFO] Remote signature successful: 256 bytes\n"), std::string::npos);
    EXPECT_NE(log.find("] [INFO] OAuth token preview: [REDACTED] (length=" +
                       std::to_string(std::string(test::kDefaultToken).size()) + ")\n"),
              std::string::npos);
    EXPECT_EQ(log.find(test::kDefaultToken), std::string::npos) << "the token reached the log";
  }
}

TEST_F(DirectSigning, ChoosesTheServiceByProfileAndEnvironment) {
  Linked linked(*citizen_, *professional_);
  const Bytes digest = HashWith(BCRYPT_SHA256_ALGORITHM, "environment");
  {
    test::DebugOutputCapture capture;
    // A professional thumbprint under development goes to the professional development host, port
    // 8082.
    EXPECT_EQ(Sign(professional_->thumbprint_wide, digest, 0).hr, S_OK);
    EXPECT_NE(capture.All().find(std::string("] [INFO] Using DEVELOPMENT environment (profesional): ") +
                                 kServiceAddress + ":8082\n"),
              std::string::npos);
    EXPECT_NE(capture.All().find(std::string("] [INFO] API Base URL: https://") + kServiceAddress +
                                 ":8082\n"),
              std::string::npos);
  }
  // The machine's value wins over the user's credential.
  StoredToken user_environment("veltra_environment", "desa");
  // The two sources now disagree, and only the choice of the production host, where nothing
  // listens, accounts for E_FAIL and the lines below.
  ASSERT_TRUE(environment_.Set("prod"));
  test::DebugOutputCapture capture;
  const SignOutcome outcome = Sign(citizen_->thumbprint_wide, digest, 0);
  EXPECT_EQ(outcome.hr, E_FAIL);  // nothing listens on the production address
  // The production lines show the host without a port, unlike development's :8082.
  EXPECT_NE(capture.All().find(std::string("] [INFO] Using PRODUCTION environment (ciudadano): ") +
                               kProductionAddress + "\n"),
            std::string::npos);
  EXPECT_NE(capture.All().find(std::string("] [INFO] API Base URL: https://") +
                               kProductionAddress + "\n"),
            std::string::npos);
}

TEST_F(DirectSigning, FailuresCarryTheirCodeAndText) {
  const Bytes digest = HashWith(BCRYPT_SHA256_ALGORITHM, "failures");
  // A thumbprint for which nothing is stored.
  const std::string unknown = "FEDCBA9876543210FEDCBA9876543210FEDCBA98";
  struct Case {
    const char* what;
    std::function<void(Linked&)> arrange;
    std::string thumbprint;  // empty: the citizen certificate
    HRESULT hr;
    std::string text;
    std::string line;  // a further log line, or empty
  };
  const std::string user_type_missing_tail =
      " - open Kelvaro, sign in and re-link the certificate (mapping is rewritten on every login "
      "since 4.0.3)";
  // An entry the vault finds corrupt fails the signature as a missing one does; the log says
  // it could not be read.
  std::optional<test::ScopedCorruptVaultEntry> corrupt;
  // Returns an arrange step that marks one vault entry corrupt. The key is copied into the step
  // because the argument ends when corrupted returns. corrupt lives outside the cases, so the
  // entry stays corrupt through the Sign call.
  const auto corrupted = [&](std::string key) {
    return [&corrupt, key](Linked&) {
      // The vault entry is addressed by the full target name built from the key.
      corrupt.emplace(SecureStorage::BuildTargetName(key));
      ASSERT_TRUE(corrupt->ok());
    };
  };
  std::vector<Case> cases = {
      {"a profile mapping the vault finds corrupt", corrupted("user_type_by_thumbprint_" + citizen_->thumbprint), "",
       E_FAIL, "USER_TYPE_MISSING for thumbprint " + citizen_->thumbprint + user_type_missing_tail,
       "] [ERROR] VeltraSignBridge: user_type_by_thumbprint_" + citizen_->thumbprint +
           " could not be read from the credential store (error 1015)\n"},
      {"an access token the vault finds corrupt", corrupted("oauth_access_token_ciudadano"), "", E_FAIL,
       "No OAuth token available for ciudadano user type",
       "] [ERROR] VeltraSignBridge: oauth_access_token_ciudadano could not be read from the credential store "
       "(error 1015)\n"},
      {"unknown thumbprint", [](Linked&) {}, unknown, E_FAIL,
       "USER_TYPE_MISSING for thumbprint " + unknown + user_type_missing_tail,
       "] [ERROR] [TOAST SIGNATURE] Certificado sin vincular. Abre Kelvaro e inicia sesion.\n"},
      // A caller's line break would start a log line of the caller's own.
      {"thumbprint with a line break", [](Linked&) {}, "AB\n[2026-12-15 00:00:00] [INFO] forged", E_FAIL,
       "USER_TYPE_MISSING for thumbprint AB?[2026-12-15 00:00:00] [INFO] forged" + user_type_missing_tail,
       "] [INFO] Looking up user_type for thumbprint: AB?[2026-12-15 00:00:00] [INFO] forged\n"},
      {"profile in another case",
       [&](Linked&) {
         // "Ciudadano" does not match the lower-case profile, so the lookup fails as if the
         // mapping were missing.
         SecureStorage::StoreToken("user_type_by_thumbprint_" + citizen_->thumbprint, "Ciudadano");
       },
       "", E_FAIL, "USER_TYPE_MISSING for thumbprint " + citizen_->thumbprint + user_type_missing_tail,
       ""},
      {"missing token of the certificate's profile",
       [](Linked& l) { l.professional_token.Remove(); }, professional_->thumbprint, E_FAIL,
       "No OAuth token available for profesional user type",
       "] [ERROR] [TOAST SIGNATURE] Sin token OAuth (profesional). Inicia sesion.\n"},
      {"missing sign identity", [](Linked& l) { l.citizen_identity.Remove(); }, "", E_FAIL,
       "Failed to get sign_identity_id from cache for thumbprint",
       "] [ERROR] VeltraSignBridge: No sign_identity_id found in cache for thumbprint: " +
           citizen_->thumbprint + ". Please complete OAuth flow in the app first.\n"},
      {"token the service refuses",
       [](Linked&) { SecureStorage::StoreToken("oauth_access_token_ciudadano", "expired-token"); },
       "", E_FAIL, "Failed to get signature from Veltra API", "  Status Code: 401"},
      {"service error",
       [](Linked&) {
         // The service answers with status 500, and the status is logged on its own line.
         service_->SetModes(nlohmann::json::array({{{"mode", "respond"}, {"status", 500}}}));
       },
       "", E_FAIL, "Failed to get signature from Veltra API", "  Status Code: 500"},
      {"empty answer",
       [](Linked&) {
         // Status 200 with an empty body fails as an empty signature.
         service_->SetModes(nlohmann::json::array(
             {{{"mode", "respond"}, {"status", 200}, {"body", ""}}}));
       },
       "", E_FAIL, "Failed to get signature from Veltra API", "] [ERROR] Empty signature received\n"},
      {"no environment",
       [&](Linked&) {
         // Removes the environment from both the machine value and the credential store, so
         // neither source has one.
         environment_.Delete();
         SecureStorage::DeleteToken("veltra_environment");
       },
       "", E_FAIL,
       "ENVIRONMENT_NOT_CONFIGURED - no HKLM key (SOFTWARE\\Veltra\\Kelvaro\\Environment) and no "
       "Credential Manager entry. Reinstall Kelvaro or open the app once.",
       ""},
      {"no service host", [&](Linked&) { citizen_dev_.Delete(); }, "", E_FAIL,
       "SETTING_NOT_CONFIGURED - the service host setting CitizenHostDev is empty (HKLM "
       "SOFTWARE\\Veltra\\Kelvaro\\Settings). Reinstall Kelvaro.",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();  // fresh settings and service modes for every case
    // A new Linked per case stores again every entry an earlier case removed or overwrote.
    Linked linked(*citizen_, *professional_);
    // arrange runs after Linked, so it can remove or replace what Linked stored.
    c.arrange(linked);
    test::DebugOutputCapture capture;
    const SignOutcome outcome =
        Sign(c.thumbprint.empty() ? citizen_->thumbprint_wide : Utf8ToWide(c.thumbprint), digest, 0);
    EXPECT_EQ(outcome.hr, c.hr);
    EXPECT_EQ(outcome.last_error, c.text);
    // Every one of these failures leaves both outputs at their sentinels.
    EXPECT_TRUE(outcome.outputs_untouched);
    // The failure text is also logged as one error line.
    EXPECT_NE(capture.All().find("] [ERROR] VeltraSignBridge: " + c.text + "\n"),
              std::string::npos);
    if (!c.line.empty()) {
      EXPECT_NE(capture.All().find(c.line), std::string::npos) << capture.All();
    }
    // No line of the bridge or of the stores it reads carries a caller's line break.
    EXPECT_EQ(capture.All().find("\n[2026-12-15 00:00:00] [INFO] forged"), std::string::npos)
        << capture.All();
    // Clearing corrupt ends the corruption before the next case; in cases that never corrupted an
    // entry it is already empty.
    corrupt.reset();
  }
}

}  // namespace
}  // namespace kelvaro
