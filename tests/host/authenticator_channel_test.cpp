// The authenticator channel as the user interface calls it, through a real channel and codec:
// the certificate state of each profile from the real credential vault and "MY" store, and what
// deactivation and unlinking leave behind.
#include <windows.h>
#include <wincred.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "channel_harness.h"
#include "core/cert_parser.h"
#include "core/cert_store_manager.h"
#include "core/secure_storage.h"
#include "engine/encodable_value.h"
#include "host/authenticator_handler.h"
#include "host/session_cleanup.h"
#include "host/unix_time.h"
#include "support/cert_store_view.h"
#include "support/log_lines.h"
#include "support/scoped_key_access.h"
#include "support/test_certificates.h"
#include "test_host.h"
#include "vault_test_util.h"

namespace kelvaro {
namespace {

using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodResponse;

constexpr char kHolderA[] = "44444444A ORTIZ LUNA MAR";
constexpr char kHolderB[] = "55555555K PRIETO SOL IKER";
constexpr char kTestIssuer[] = "Kelvaro Test Root CA";

const char* const kEntries[] = {"oauth_access_token_", "oauth_refresh_token_", "oauth_token_expiry_",
                                "veltra_sign_identities_", "veltra_user_info_"};

EncodableMap State(std::string name, std::string dni, std::string organization, bool active) {
  return EncodableMap{{"nombre", std::move(name)}, {"dni", std::move(dni)}, {"organizacion", std::move(organization)},
                      {"sesionActiva", active}};
}

// A credential written with an empty blob, which SecureStorage itself never writes.
void StoreEmptyCredential(const std::string& key) {
  const std::wstring target = SecureStorage::BuildTargetName(key);
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = const_cast<wchar_t*>(target.c_str());
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  ASSERT_TRUE(CredWriteW(&credential, 0));
}

// The vault refuses every write and deletion while this lives, for real: under Wine the
// credentials are kept under one registry key, and a key that grants only reading cannot be
// opened for writing. Reading goes on working. (Only for a moment: tests that write their own
// credentials without a lock could run meanwhile.)
kelvaro::test::ScopedKeyAccess ReadOnlyVault() {
  return {HKEY_CURRENT_USER, L"Software\\Wine\\Credential Manager", L"D:P(A;;KR;;;WD)"};
}

class AuthenticatorChannelTest : public ::testing::Test {
 protected:
  void SetUp() override { Forget(); }
  void TearDown() override { Forget(); }

  void Forget() {
    for (const auto& thumbprint : thumbprints_) {
      SecureStorage::DeleteToken("sign_identity_by_thumbprint_" + thumbprint);
      SecureStorage::DeleteToken("user_type_by_thumbprint_" + thumbprint);
    }
    thumbprints_.clear();
    for (const auto& certificate : CertStoreManager::ListInstalledCertificates()) {
      SecureStorage::DeleteToken("sign_identity_by_thumbprint_" + certificate.thumbprint);
      SecureStorage::DeleteToken("user_type_by_thumbprint_" + certificate.thumbprint);
    }
    CertStoreManager::RemoveAllCertificates();
    for (const char* profile : {"ciudadano", "profesional"}) {
      for (const char* prefix : kEntries) SecureStorage::DeleteToken(prefix + std::string(profile));
    }
  }

  // Installs a test certificate as linking does; its thumbprint.
  std::string Install(const char* name, const std::string& identity, const std::string& profile) {
    const auto info = CertParser::ParseCertificateFromDER(test::TestCertificateDer(name));
    EXPECT_TRUE(info) << name;
    std::string thumbprint;
    if (info) {
      EXPECT_TRUE(CertStoreManager::AddCertificate(*info, identity, "", profile, thumbprint));
    }
    thumbprints_.push_back(thumbprint);
    return thumbprint;
  }

  MethodResponse Call(const std::string& method, EncodableValue argument = {}) {
    return channel_.Call(method, std::move(argument));
  }

  test::TestHost host_;
  test::ChannelHarness channel_{kAuthenticatorChannel, MakeAuthenticatorHandler(host_)};
  std::vector<std::string> thumbprints_;
};

struct InstalledCase {
  const char* certificate;
  const char* identity;
  const char* profile = nullptr;  // its mapping; the query's profile when absent
};

struct StateCase {
  const char* what;
  const char* method = "obtenerCertificadoCiudadano";
  std::optional<std::string> identities = std::nullopt;
  std::optional<std::string> user_info = std::nullopt;
  // The stored expiry, from the current second; absent: no expiry. The access token is stored
  // whenever an expiry is.
  std::function<std::string(std::int64_t now)> expiry = nullptr;
  std::vector<InstalledCase> installed = {};
  std::optional<EncodableMap> answer = std::nullopt;  // absent: false
  const char* log_line = nullptr;
};

TEST_F(AuthenticatorChannelTest, StateQueryReportsFromTheStoredDataTheCertificatesAndTheExpiry) {
  const char* citizen_ids = R"([{"id":"other"},{"id":"id-a","labels":["drovi"]}])";
  auto seconds = [](std::int64_t delta) { return [delta](std::int64_t now) { return std::to_string(now + delta); }; };
  const StateCase cases[] = {
      {.what = "nothing stored", .log_line = "No ciudadano identities found"},
      {.what = "empty list", .identities = "[]", .user_info = R"({"name":"Mar"})"},
      {.what = "null list", .identities = "null", .user_info = R"({"name":"Mar"})"},
      {.what = "empty object", .identities = "{}", .user_info = R"({"name":"Mar"})"},
      {.what = "not JSON", .identities = "[{\"id\":", .user_info = R"({"name":"Mar"})",
       .log_line = "Error parsing identities JSON: "},
      {.what = "comments are not JSON", .identities = R"([{"id":"id-a"}] // linked)", .installed = {{"state_a", "id-a"}}},
      {.what = "identities only", .identities = citizen_ids, .log_line = "No installed ciudadano certificates found"},
      {.what = "user information without organization", .identities = citizen_ids,
       .user_info = R"({"name":"Mar","dni":"44444444A"})", .answer = State("Mar", "44444444A", "Veltra", false),
       .log_line = "Returning ciudadano info from SecureStorage (cert not in Windows store, session: INACTIVE)"},
      // The person's list names the professional identity too; its certificate signs only for
      // the professional profile, and this profile has none installed to sign with.
      {.what = "a certificate of the other profile", .identities = R"([{"id":"id-a"},{"id":"id-b"}])",
       .user_info = R"({"name":"Mar","dni":"44444444A"})", .expiry = seconds(600),
       .installed = {{"state_b", "id-b", "profesional"}}, .answer = State("Mar", "44444444A", "Veltra", false),
       .log_line = "Returning ciudadano info from SecureStorage (cert not in Windows store, session: INACTIVE)"},
      {.what = "no certificate with valid tokens", .method = "obtenerCertificadoProfesional",
       .identities = R"([{"id":"id-b"}])", .user_info = R"({"name":"Iker","dni":"55555555K"})",
       .expiry = seconds(600), .answer = State("Iker", "55555555K", "Veltra", false),
       .log_line = "Returning profesional info from SecureStorage (cert not in Windows store, session: INACTIVE)"},
      {.what = "user information with an empty organization", .identities = citizen_ids,
       .user_info = R"({"name":"Mar","dni":"44444444A","organization":""})", .answer = State("Mar", "44444444A", "", false)},
      {.what = "user information that stops at a member of the wrong kind", .identities = citizen_ids,
       .user_info = R"({"name":"Mar","dni":44444444})", .answer = State("Mar", "", "Veltra", false),
       .log_line = "Failed to parse user info JSON: "},
      {.what = "linked certificate, expiry one second on", .identities = citizen_ids,
       .user_info = R"({"name":"Mar","dni":"44444444A","organization":"Ayto"})", .expiry = seconds(1),
       .installed = {{"state_a", "id-a"}}, .answer = State(kHolderA, "44444444A", "Ayto", true),
       .log_line = "Token expiry check: VALID (remaining: 1s)"},
      {.what = "expiry equal to now", .identities = citizen_ids, .user_info = R"({"dni":"44444444A"})",
       .expiry = seconds(0), .installed = {{"state_a", "id-a"}}, .answer = State(kHolderA, "44444444A", "Veltra", false),
       .log_line = "Token expiry check: EXPIRED (remaining: 0s)"},
      {.what = "digits followed by letters", .identities = citizen_ids, .user_info = R"({"dni":"44444444A"})",
       .expiry = [](std::int64_t now) { return std::to_string(now + 600) + "ab"; }, .installed = {{"state_a", "id-a"}},
       .answer = State(kHolderA, "44444444A", "Veltra", true)},
      {.what = "expiry 12ab", .identities = citizen_ids, .user_info = R"({"dni":"44444444A"})",
       .expiry = [](std::int64_t) { return "12ab"; }, .installed = {{"state_a", "id-a"}},
       .answer = State(kHolderA, "44444444A", "Veltra", false), .log_line = "Token expiry check: EXPIRED (remaining: -"},
      {.what = "letters only", .identities = citizen_ids, .user_info = R"({"dni":"44444444A"})",
       .expiry = [](std::int64_t) { return "soon"; }, .installed = {{"state_a", "id-a"}},
       .answer = State(kHolderA, "44444444A", "Veltra", false),
       .log_line = "Failed to parse token expiry: stoll"},
      {.what = "a bad element the search reaches", .identities = R"([5,{"id":"id-a"}])",
       .user_info = R"({"name":"Mar"})", .installed = {{"state_a", "id-a"}}, .log_line = "Error parsing identities JSON: "},
      {.what = "a bad element after the match", .identities = R"([{"id":"id-a"},{"id":7}])",
       .installed = {{"state_a", "id-a"}}, .answer = State(kHolderA, "", "Veltra", false)},
      {.what = "an identity without id matches no certificate without one", .identities = R"([{"id":""}])",
       .installed = {{"state_a", ""}}, .log_line = "No installed ciudadano certificates found"},
      {.what = "professional with a tax code and an empty organization", .method = "obtenerCertificadoProfesional",
       .identities = R"([{"id":"id-b"}])", .user_info = R"({"name":"Iker","dni":"55555555K","cif":"B12345678","organization":""})",
       .expiry = seconds(600), .installed = {{"state_b", "id-b"}}, .answer = State(kHolderB, "B12345678", kTestIssuer, true),
       .log_line = "Loaded user info: name=Iker, cif=B12345678, organization="},
      {.what = "professional with a tax code, no certificate", .method = "obtenerCertificadoProfesional",
       .identities = R"([{"id":"id-b"}])", .user_info = R"({"name":"Iker","dni":"55555555K","cif":"B12345678"})",
       .answer = State("Iker", "B12345678", "Veltra", false)},
      {.what = "professional with only a tax code", .method = "obtenerCertificadoProfesional",
       .identities = R"([{"id":"id-b"}])", .user_info = R"({"cif":"B12345678","organization":"Org"})",
       .log_line = "No installed profesional certificates found"},
      {.what = "professional without a tax code", .method = "obtenerCertificadoProfesional",
       .identities = R"([{"id":"id-b"}])", .user_info = R"({"name":"Iker","dni":"55555555K","organization":"Org"})",
       .installed = {{"state_b", "id-b"}}, .answer = State(kHolderB, "55555555K", "Org", false)},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A case that depends on the current second is made again when the second changed under it.
    for (int attempt = 0; attempt < 5; ++attempt) {
      Forget();
      const std::string profile = std::string(c.method) == "obtenerCertificadoCiudadano" ? "ciudadano" : "profesional";
      if (c.identities) {
        ASSERT_TRUE(SecureStorage::StoreToken("veltra_sign_identities_" + profile, *c.identities));
      }
      if (c.user_info) {
        ASSERT_TRUE(SecureStorage::StoreToken("veltra_user_info_" + profile, *c.user_info));
      }
      for (const InstalledCase& i : c.installed) Install(i.certificate, i.identity, i.profile ? i.profile : profile);
      const std::int64_t now = UnixSecondsNow();
      if (c.expiry) {
        ASSERT_TRUE(SecureStorage::StoreToken("oauth_access_token_" + profile, "at-state"));
        ASSERT_TRUE(SecureStorage::StoreToken("oauth_token_expiry_" + profile, c.expiry(now)));
      }
      const test::LogCursor log;
      // Whatever argument comes, it is ignored.
      const MethodResponse response = Call(c.method, EncodableMap{{"tipoCertificado", 1}});
      if (c.expiry && UnixSecondsNow() != now) continue;
      ASSERT_TRUE(response.IsSuccess());
      if (c.answer) {
        EXPECT_EQ(response.value, EncodableValue(*c.answer));
      } else {
        EXPECT_EQ(response.value, EncodableValue(false));
      }
      if (c.log_line) {
        EXPECT_TRUE(log.Contains(c.log_line)) << log.Text();
      }
      break;
    }
  }
}

TEST_F(AuthenticatorChannelTest, StateQueryTreatsAnEmptyAccessTokenAsAbsent) {
  ASSERT_TRUE(SecureStorage::StoreToken("veltra_sign_identities_ciudadano", R"([{"id":"id-a"}])"));
  ASSERT_TRUE(SecureStorage::StoreToken("oauth_token_expiry_ciudadano", std::to_string(UnixSecondsNow() + 600)));
  StoreEmptyCredential("oauth_access_token_ciudadano");
  Install("state_a", "id-a", "ciudadano");
  const test::LogCursor log;
  EXPECT_EQ(Call("obtenerCertificadoCiudadano").value, EncodableValue(State(kHolderA, "", "Veltra", false)));
  EXPECT_TRUE(log.Contains("No access token found, session is inactive"));
  EXPECT_FALSE(log.Contains("Token expiry check"));
}

// The query answers no errors: an entry it cannot read gives what a missing one gives, and the
// log tells the two apart. Here the certificate's profile mapping is there but corrupt.
TEST_F(AuthenticatorChannelTest, StateQueryLogsAnEntryItCannotReadApartFromAMissingOne) {
  ASSERT_TRUE(SecureStorage::StoreToken("veltra_sign_identities_ciudadano", R"([{"id":"id-a"}])"));
  ASSERT_TRUE(SecureStorage::StoreToken("veltra_user_info_ciudadano", R"({"name":"Mar","dni":"44444444A"})"));
  const std::string thumbprint = Install("state_a", "id-a", "ciudadano");
  const test::LogCursor log;
  {
    const test::ScopedCorruptVaultEntry corrupt(SecureStorage::BuildTargetName("user_type_by_thumbprint_" + thumbprint));
    ASSERT_TRUE(corrupt.ok());
    EXPECT_EQ(Call("obtenerCertificadoCiudadano").value, EncodableValue(State("Mar", "44444444A", "Veltra", false)));
  }
  EXPECT_TRUE(log.Contains("[WARNING] Certificate state: user_type_by_thumbprint_" + thumbprint +
                           " could not be read (error 1015) - answering as if it were not stored\r\n"))
      << log.Text();
  EXPECT_FALSE(log.Contains("Certificate state: veltra_user_info_ciudadano could not be read"));
}

// A store that cannot be read is no store without the profile's certificate: the answer is the
// stored user information with the session test's result, so a signing profile never shows as off
// while the store refuses. Only a store read to its end without the certificate turns a valid
// session off.
TEST_F(AuthenticatorChannelTest, StateQueryWhenTheStoreHoldsTheCertificateLacksItOrRefuses) {
  enum class Store { kWithCertificate, kWithoutCertificate, kRefused };
  const struct {
    const char* what;
    Store store;
    bool valid;
    EncodableMap answer;
    const char* log_line;
  } cases[] = {
      {"readable with the certificate, valid", Store::kWithCertificate, true, State(kHolderA, "44444444A", "Veltra", true),
       "Found ciudadano certificate: 44444444A ORTIZ LUNA MAR (dni: 44444444A, session: ACTIVE)"},
      {"readable with the certificate, expired", Store::kWithCertificate, false,
       State(kHolderA, "44444444A", "Veltra", false), "session: EXPIRED)"},
      {"readable without the certificate, valid", Store::kWithoutCertificate, true, State("Mar", "44444444A", "Veltra", false),
       "Returning ciudadano info from SecureStorage (cert not in Windows store, session: INACTIVE)"},
      {"readable without the certificate, expired", Store::kWithoutCertificate, false,
       State("Mar", "44444444A", "Veltra", false), "(cert not in Windows store, session: INACTIVE)"},
      {"refused, valid", Store::kRefused, true, State("Mar", "44444444A", "Veltra", true),
       "Returning ciudadano info from SecureStorage (cert not in Windows store, session: ACTIVE)"},
      {"refused, expired", Store::kRefused, false, State("Mar", "44444444A", "Veltra", false),
       "(cert not in Windows store, session: INACTIVE)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Forget();
    ASSERT_TRUE(SecureStorage::StoreToken("veltra_sign_identities_ciudadano", R"([{"id":"id-a"}])"));
    ASSERT_TRUE(SecureStorage::StoreToken("veltra_user_info_ciudadano", R"({"name":"Mar","dni":"44444444A"})"));
    ASSERT_TRUE(SecureStorage::StoreToken("oauth_access_token_ciudadano", "at-state"));
    ASSERT_TRUE(SecureStorage::StoreToken("oauth_token_expiry_ciudadano",
                                          std::to_string(UnixSecondsNow() + (c.valid ? 600 : -600))));
    if (c.store != Store::kWithoutCertificate) Install("state_a", "id-a", "ciudadano");
    const test::LogCursor log;
    std::optional<MethodResponse> response;
    {
      std::optional<kelvaro::test::ScopedKeyAccess> refused;
      if (c.store == Store::kRefused) {
        refused.emplace(HKEY_CURRENT_USER, L"Software\\Microsoft\\SystemCertificates\\MY", L"D:P");
        ASSERT_TRUE(refused->ok());
      }
      response = Call("obtenerCertificadoCiudadano");
    }
    ASSERT_TRUE(response->IsSuccess());
    EXPECT_EQ(response->value, EncodableValue(c.answer));
    EXPECT_TRUE(log.Contains(c.log_line)) << log.Text();
    EXPECT_EQ(log.Contains("[WARNING] Certificate state: the certificate store could not be read (error 5) - "
                           "the session test alone decides\r\n"),
              c.store == Store::kRefused)
        << log.Text();
  }
}

TEST_F(AuthenticatorChannelTest, TwoLinkedCertificatesAnswerTheFirstListedWhateverTheIdentityOrder) {
  ASSERT_TRUE(SecureStorage::StoreToken("veltra_sign_identities_ciudadano", R"([{"id":"id-b"},{"id":"id-a"}])"));
  Install("state_a", "id-a", "ciudadano");
  Install("state_b", "id-b", "ciudadano");
  const auto listed = CertStoreManager::ListInstalledCertificates();
  ASSERT_EQ(listed.size(), 2u);
  const MethodResponse response = Call("obtenerCertificadoCiudadano");
  const auto* answer = response.value.As<EncodableMap>();
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->at("nombre"), EncodableValue(listed[0].subject_cn));
}

TEST_F(AuthenticatorChannelTest, ClearingOperationsCheckTheirArgument) {
  const std::pair<EncodableValue, std::pair<const char*, const char*>> cases[] = {
      {EncodableValue(), {"INVALID_ARGS", "Arguments must be a map"}},
      {EncodableValue("CIUDADANO"), {"INVALID_ARGS", "Arguments must be a map"}},
      {EncodableMap{{"tipo", "CIUDADANO"}}, {"MISSING_ARG", "Missing tipoCertificado argument"}},
      {EncodableMap{{"tipoCertificado", 1}}, {"INVALID_TYPE", "tipoCertificado must be a string"}},
      {EncodableMap{{"tipoCertificado", std::int64_t{1}}}, {"INVALID_TYPE", "tipoCertificado must be a string"}},
      {EncodableMap{{"tipoCertificado", "ciudadano"}}, {"INVALID_VALUE", "tipoCertificado must be CIUDADANO or PROFESIONAL"}},
      {EncodableMap{{"tipoCertificado", "PROFESIONAL "}}, {"INVALID_VALUE", "tipoCertificado must be CIUDADANO or PROFESIONAL"}},
  };
  ASSERT_TRUE(SecureStorage::StoreToken("oauth_access_token_ciudadano", "kept"));
  for (const char* method : {"desactivarCertificado", "desvincularCertificado"}) {
    for (const auto& [argument, error] : cases) {
      const MethodResponse response = Call(method, argument);
      ASSERT_TRUE(response.IsError()) << method;
      EXPECT_EQ(response.code, error.first) << method;
      EXPECT_EQ(response.message, error.second) << method;
      EXPECT_TRUE(response.details.IsNull());
    }
  }
  EXPECT_EQ(SecureStorage::GetToken("oauth_access_token_ciudadano"), "kept") << "nothing is cleared";
}

// Which of a profile's entries are still stored.
std::vector<std::string> StoredEntries(const std::string& profile) {
  std::vector<std::string> stored;
  for (const char* prefix : kEntries) {
    if (SecureStorage::GetToken(prefix + profile)) stored.push_back(prefix + profile);
  }
  return stored;
}

TEST_F(AuthenticatorChannelTest, DeactivationRemovesEveryCertificateAndOnlyThatProfilesSession) {
  for (const char* profile : {"ciudadano", "profesional"}) {
    for (const char* prefix : kEntries) ASSERT_TRUE(SecureStorage::StoreToken(prefix + std::string(profile), "v"));
  }
  ASSERT_TRUE(SecureStorage::StoreToken("veltra_sign_identities_ciudadano", R"([{"id":"id-a"}])"));
  ASSERT_TRUE(SecureStorage::StoreToken("veltra_user_info_ciudadano", R"({"name":"Mar","dni":"44444444A"})"));
  const std::string professional = Install("state_b", "id-b", "profesional");

  const test::LogCursor log;
  const MethodResponse response = Call("desactivarCertificado", EncodableMap{{"tipoCertificado", "CIUDADANO"}});
  ASSERT_TRUE(response.IsSuccess()) << response.message;
  EXPECT_EQ(response.value, EncodableValue(true));
  EXPECT_TRUE(log.Contains("Successfully deactivated ciudadano certificate (tokens cleared, certificates removed from store)"));

  // The professional certificate is gone (seen from another process), its mappings and tokens stay.
  const auto seen = test::ProbeCertStore({professional});
  EXPECT_TRUE(seen["own"].empty()) << seen.dump();
  EXPECT_EQ(seen[professional]["sign_identity_mapping"], "id-b");
  EXPECT_EQ(StoredEntries("profesional").size(), 5u);
  EXPECT_EQ(StoredEntries("ciudadano"),
            (std::vector<std::string>{"veltra_sign_identities_ciudadano", "veltra_user_info_ciudadano"}));
  // The profile stays known, with its session off.
  EXPECT_EQ(Call("obtenerCertificadoCiudadano").value, EncodableValue(State("Mar", "44444444A", "Veltra", false)));
}

TEST_F(AuthenticatorChannelTest, UnlinkingRemovesItsCertificatesMappingsTokensAndIdentities) {
  for (const char* prefix : kEntries) ASSERT_TRUE(SecureStorage::StoreToken(prefix + std::string("profesional"), "v"));
  ASSERT_TRUE(SecureStorage::StoreToken("oauth_access_token_ciudadano", "citizen"));
  const std::string a = Install("state_a", "id-a", "ciudadano");
  const std::string b = Install("state_b", "id-b", "profesional");
  // A certificate whose profile mapping is gone signs for no one: unlinking either profile takes it.
  const std::string c = Install("state_c", "id-c", "profesional");
  ASSERT_TRUE(SecureStorage::DeleteToken("user_type_by_thumbprint_" + c));

  const test::LogCursor log;
  const MethodResponse response = Call("desvincularCertificado", EncodableMap{{"tipoCertificado", "PROFESIONAL"}});
  ASSERT_TRUE(response.IsSuccess()) << response.message;
  EXPECT_EQ(response.value, EncodableValue(true));
  EXPECT_TRUE(log.Contains("RemoveProfileCertificates - removed 2 certificates")) << log.Text();
  EXPECT_TRUE(log.Contains("Successfully unlinked profesional certificates"));

  // Seen from another process: the citizen's certificate and mappings stay, the others are gone.
  const auto seen = test::ProbeCertStore({a, b, c});
  ASSERT_EQ(seen["own"].size(), 1u) << seen.dump();
  EXPECT_EQ(seen["own"][0], a) << seen.dump();
  EXPECT_EQ(seen[a]["sign_identity_mapping"], "id-a");
  EXPECT_EQ(seen[a]["user_type_mapping"], "ciudadano");
  for (const std::string& thumbprint : {b, c}) {
    EXPECT_TRUE(seen[thumbprint]["sign_identity_mapping"].is_null()) << thumbprint;
    EXPECT_TRUE(seen[thumbprint]["user_type_mapping"].is_null()) << thumbprint;
  }
  EXPECT_EQ(StoredEntries("profesional"),
            (std::vector<std::string>{"oauth_token_expiry_profesional", "veltra_user_info_profesional"}));
  EXPECT_EQ(SecureStorage::GetToken("oauth_access_token_ciudadano"), "citizen");
  EXPECT_EQ(Call("obtenerCertificadoProfesional").value, EncodableValue(false));

  // Nothing of the profile left to remove: still true, and no entry of another profile is touched.
  const test::LogCursor again;
  EXPECT_EQ(Call("desvincularCertificado", EncodableMap{{"tipoCertificado", "PROFESIONAL"}}).value, EncodableValue(true));
  EXPECT_TRUE(again.Contains("RemoveProfileCertificates - removed 0 certificates"));
  EXPECT_EQ(SecureStorage::GetToken("oauth_access_token_ciudadano"), "citizen");
  EXPECT_EQ(test::ProbeCertStore({})["own"].size(), 1u);
}

// Unlinking the citizen profile while the professional one is linked: a certificate whose
// profile mapping cannot be read may be the other profile's, so it stays installed with both its
// mappings and the unlinking answers ERROR with the log saying why; the professional session's
// tokens are never touched. The vault refuses for real (an access list that grants nothing on
// the registry key Wine keeps it under: no mapping can be read, nor a session entry deleted), or
// the professional certificate's mapping is there but corrupt. A failed unlinking forgets
// nothing of the citizen profile.
TEST_F(AuthenticatorChannelTest, UnlinkingKeepsEveryCertificateWhoseMappingCannotBeRead) {
  const std::string certificates_failure = "Some certificates or their thumbprint mappings could not be removed";
  const struct {
    const char* what;
    bool refusing_vault;
    bool corrupt_professional_mapping;
    bool citizen_kept;
    std::vector<std::pair<bool, int>> unreadable;  // (professional's, error) of each kept certificate
    std::string message;                           // empty: the unlinking succeeds
  } cases[] = {
      {"a readable vault", false, false, false, {}, ""},
      {"the vault refuses", true, false, true, {{false, 1312}, {true, 1312}}, certificates_failure},
      {"a corrupt mapping of the other profile", false, true, false, {{true, 1015}}, certificates_failure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Forget();
    for (const char* prefix : kEntries) {
      ASSERT_TRUE(SecureStorage::StoreToken(prefix + std::string("ciudadano"), "c"));
      ASSERT_TRUE(SecureStorage::StoreToken(prefix + std::string("profesional"), "p"));
    }
    const std::string citizen = Install("state_a", "id-a", "ciudadano");
    const std::string professional = Install("state_b", "id-b", "profesional");

    const test::LogCursor log;
    std::optional<MethodResponse> response;
    {
      std::optional<kelvaro::test::ScopedKeyAccess> refusing;
      if (c.refusing_vault) {
        refusing.emplace(HKEY_CURRENT_USER, L"Software\\Wine\\Credential Manager", L"D:P");
        ASSERT_TRUE(refusing->ok());
      }
      std::optional<test::ScopedCorruptVaultEntry> corrupt;
      if (c.corrupt_professional_mapping) {
        corrupt.emplace(SecureStorage::BuildTargetName("user_type_by_thumbprint_" + professional));
        ASSERT_TRUE(corrupt->ok());
      }
      response = Call("desvincularCertificado", EncodableMap{{"tipoCertificado", "CIUDADANO"}});
    }

    if (c.message.empty()) {
      ASSERT_TRUE(response->IsSuccess()) << response->message;
      EXPECT_EQ(response->value, EncodableValue(true));
      EXPECT_TRUE(log.Contains("RemoveProfileCertificates - removed 1 certificates")) << log.Text();
      EXPECT_FALSE(log.Contains("[WARNING] RemoveProfileCertificates - keeping certificate"));
    } else {
      ASSERT_TRUE(response->IsError());
      EXPECT_EQ(response->code, "ERROR");
      EXPECT_EQ(response->message, c.message);
      EXPECT_TRUE(log.Contains("[ERROR] Error unlinking certificate: " + c.message + "\r\n")) << log.Text();
    }
    for (const auto& [of_professional, error] : c.unreadable) {
      EXPECT_TRUE(log.Contains("[WARNING] RemoveProfileCertificates - keeping certificate " +
                               (of_professional ? professional : citizen) +
                               ": its user_type mapping could not be read (error " + std::to_string(error) + ")\r\n"))
          << log.Text();
    }

    // Seen from another process once the vault reads again: the professional certificate and
    // both its mappings are all there; the citizen's went with its mappings unless they could
    // not be read.
    const auto seen = test::ProbeCertStore({citizen, professional});
    std::vector<std::string> installed = {professional};
    if (c.citizen_kept) installed.insert(installed.begin(), citizen);
    std::vector<std::string> own = seen["own"].get<std::vector<std::string>>();
    std::sort(own.begin(), own.end());
    std::sort(installed.begin(), installed.end());
    EXPECT_EQ(own, installed) << seen.dump();
    EXPECT_EQ(seen[professional]["sign_identity_mapping"], "id-b") << seen.dump();
    EXPECT_EQ(seen[professional]["user_type_mapping"], "profesional") << seen.dump();
    EXPECT_EQ(seen[citizen]["user_type_mapping"].is_null(), !c.citizen_kept) << seen.dump();
    EXPECT_EQ(StoredEntries("profesional").size(), 5u);
    // An unlinking that failed forgets nothing of the citizen: it can be tried again.
    EXPECT_EQ(StoredEntries("ciudadano").size(), c.message.empty() ? 2u : 5u);
  }
}

// The personal store refuses to open while this lives, for real: Wine keeps it under one
// registry key, and a key whose access list grants nothing cannot be opened.
kelvaro::test::ScopedKeyAccess RefusedMyStore() {
  return {HKEY_CURRENT_USER, L"Software\\Microsoft\\SystemCertificates\\MY", L"D:P"};
}

// A personal store that refuses to open is no store without certificates: deactivation and
// unlinking of one profile alike answer ERROR, and the certificate is still installed. The
// deactivation still ends the session (its tokens go, so the certificate cannot sign); the
// unlinking forgets nothing, so the profile stays linked and the unlinking can be tried again.
TEST_F(AuthenticatorChannelTest, AStoreThatRefusesToOpenFailsEachClearing) {
  const struct {
    const char* method;
    const char* log_prefix;
    const char* message;
    std::vector<std::string> entries_left;  // of the citizen profile
  } cases[] = {{"desactivarCertificado", "Error deactivating certificate: ",
                "Some certificates could not be removed from the certificate store",
                {"veltra_sign_identities_ciudadano", "veltra_user_info_ciudadano"}},
               {"desvincularCertificado", "Error unlinking certificate: ",
                "Some certificates or their thumbprint mappings could not be removed",
                {"oauth_access_token_ciudadano", "oauth_refresh_token_ciudadano", "oauth_token_expiry_ciudadano",
                 "veltra_sign_identities_ciudadano", "veltra_user_info_ciudadano"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    for (const char* prefix : kEntries) ASSERT_TRUE(SecureStorage::StoreToken(prefix + std::string("ciudadano"), "v"));
    const std::string a = Install("state_a", "id-a", "ciudadano");
    const test::LogCursor log;
    std::optional<MethodResponse> response;
    {
      const kelvaro::test::ScopedKeyAccess refused = RefusedMyStore();
      ASSERT_TRUE(refused.ok());
      response = Call(c.method, EncodableMap{{"tipoCertificado", "CIUDADANO"}});
    }
    ASSERT_TRUE(response->IsError());
    EXPECT_EQ(response->code, "ERROR");
    EXPECT_EQ(response->message, c.message);
    EXPECT_TRUE(log.Contains(std::string(c.log_prefix) + c.message + "\r\n")) << log.Text();
    const auto seen = test::ProbeCertStore({a});
    EXPECT_EQ(seen["own"], nlohmann::json::array({a})) << seen.dump();
    EXPECT_EQ(seen[a]["user_type_mapping"], "ciudadano") << seen.dump();
    EXPECT_EQ(StoredEntries("ciudadano"), c.entries_left);
  }
  // The unlinking's removal says why, and never that it removed none.
  const test::LogCursor log;
  {
    const kelvaro::test::ScopedKeyAccess refused = RefusedMyStore();
    ASSERT_TRUE(refused.ok());
    EXPECT_FALSE(RemoveProfileCertificates("ciudadano"));
    EXPECT_FALSE(RemoveAllVeltraCertificates());
  }
  for (const char* routine : {"RemoveProfileCertificates", "RemoveAllVeltraCertificates"}) {
    EXPECT_TRUE(log.Contains(std::string("[ERROR] ") + routine +
                             " - the certificate store could not be opened or listed (error 5)\r\n"))
        << log.Text();
    EXPECT_FALSE(log.Contains(std::string(routine) + " - removed ")) << log.Text();
  }
}

// The store opens and lists its certificates but keeps them, for real: the access list of the key
// Wine keeps them under grants only reading, so a deletion answers success and the certificate is
// still listed afterwards (Windows refuses the deletion itself).
kelvaro::test::ScopedKeyAccess ReadOnlyMyStore() {
  return {HKEY_CURRENT_USER, L"Software\\Microsoft\\SystemCertificates\\MY\\Certificates", L"D:P(A;;KR;;;WD)"};
}

// A certificate the store still lists after its removal was not removed: it keeps both its
// mappings, each clearing answers ERROR and logs it with its Windows error. The unlinking forgets
// nothing; the deactivation still ends the session; the clean-up routine says it removed none.
TEST_F(AuthenticatorChannelTest, ACertificateTheStoreKeepsKeepsItsMappingsAndFailsEachClearing) {
  const struct {
    const char* method;  // null: RemoveAllVeltraCertificates alone
    const char* stayed_log;
    const char* message;
    std::vector<std::string> entries_left;  // of the citizen profile
  } cases[] = {
      {"desvincularCertificado", "RemoveProfileCertificates", "Some certificates or their thumbprint mappings could not be removed",
       {"oauth_access_token_ciudadano", "oauth_refresh_token_ciudadano", "oauth_token_expiry_ciudadano",
        "veltra_sign_identities_ciudadano", "veltra_user_info_ciudadano"}},
      {"desactivarCertificado", "Desactivar ciudadano", "Some certificates could not be removed from the certificate store",
       {"veltra_sign_identities_ciudadano", "veltra_user_info_ciudadano"}},
      {nullptr, "RemoveAllVeltraCertificates", nullptr,
       {"oauth_access_token_ciudadano", "oauth_refresh_token_ciudadano", "oauth_token_expiry_ciudadano",
        "veltra_sign_identities_ciudadano", "veltra_user_info_ciudadano"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method ? c.method : "RemoveAllVeltraCertificates");
    Forget();
    for (const char* prefix : kEntries) ASSERT_TRUE(SecureStorage::StoreToken(prefix + std::string("ciudadano"), "v"));
    const std::string a = Install("state_a", "id-a", "ciudadano");
    const test::LogCursor log;
    std::optional<MethodResponse> response;
    bool removed = true;
    {
      const kelvaro::test::ScopedKeyAccess read_only = ReadOnlyMyStore();
      ASSERT_TRUE(read_only.ok());
      if (c.method) {
        response = Call(c.method, EncodableMap{{"tipoCertificado", "CIUDADANO"}});
      } else {
        removed = RemoveAllVeltraCertificates();
      }
    }
    if (c.method) {
      ASSERT_TRUE(response->IsError());
      EXPECT_EQ(response->message, c.message);
    } else {
      EXPECT_FALSE(removed);
      EXPECT_TRUE(log.Contains("[INFO] RemoveAllVeltraCertificates - removed 0 certificates\r\n")) << log.Text();
    }
    EXPECT_TRUE(log.Contains("[ERROR] " + std::string(c.stayed_log) + " - 1 certificates stayed in the store: " + a +
                             " (error 5)\r\n"))
        << log.Text();
    EXPECT_FALSE(log.Contains("Successfully unlinked") || log.Contains("Successfully deactivated")) << log.Text();
    const auto seen = test::ProbeCertStore({a});
    EXPECT_EQ(seen["own"], nlohmann::json::array({a})) << seen.dump();
    EXPECT_EQ(seen[a]["sign_identity_mapping"], "id-a") << seen.dump();
    EXPECT_EQ(seen[a]["user_type_mapping"], "ciudadano") << seen.dump();
    EXPECT_EQ(StoredEntries("ciudadano"), c.entries_left);
  }
}

TEST_F(AuthenticatorChannelTest, AClearingThatLeavesSomethingBehindAnswersError) {
  for (const char* prefix : kEntries) ASSERT_TRUE(SecureStorage::StoreToken(prefix + std::string("ciudadano"), "v"));
  const std::string entries = "Some session entries of ciudadano could not be removed from the credential store";
  const struct {
    const char* method;
    const char* log_prefix;
    std::string message;
  } cases[] = {{"desactivarCertificado", "Error deactivating certificate: ", entries},
               // The mappings of the certificates could not be deleted: the unlinking tries
               // nothing else.
               {"desvincularCertificado", "Error unlinking certificate: ",
                "Some certificates or their thumbprint mappings could not be removed"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    Install("state_a", "id-a", "ciudadano");
    const test::LogCursor log;
    std::optional<MethodResponse> response;
    {
      const kelvaro::test::ScopedKeyAccess vault = ReadOnlyVault();
      ASSERT_TRUE(vault.ok());
      response = Call(c.method, EncodableMap{{"tipoCertificado", "CIUDADANO"}});
    }
    ASSERT_TRUE(response->IsError());
    EXPECT_EQ(response->code, "ERROR");
    EXPECT_EQ(response->message, c.message);
    EXPECT_TRUE(response->details.IsNull());
    EXPECT_TRUE(log.Contains(std::string(c.log_prefix) + response->message)) << log.Text();
    EXPECT_FALSE(log.Contains("Successfully deactivated") || log.Contains("Successfully unlinked"));
    // The certificates went all the same; the session entries are still there.
    EXPECT_TRUE(test::ProbeCertStore({})["own"].empty());
    EXPECT_EQ(SecureStorage::GetToken("oauth_access_token_ciudadano"), "v");
  }
}

}  // namespace
}  // namespace kelvaro
