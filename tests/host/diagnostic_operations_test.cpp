// The diagnostic operations and the cookie query through the real channels, against the
// prefix's credential vault, registry, "MY" store and system folder, the loopback identity
// service (development host, port 8082), the sign-in window's browser and the real provider.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <variant>
#include <vector>

#include "browser/test_hooks.h"
#include "channel_harness.h"
#include "core/encoding.h"
#include "core/hex_text.h"
#include "core/secure_storage.h"
#include "engine/encodable_value.h"
#include "host/auth_webview_window.h"
#include "host/authenticator_handler.h"
#include "host/ksp_self_test.h"
#include "host/native_bridge_handler.h"
#include "ksp/ksp_interface.h"
#include "remote_signing_fixture.h"
#include "scoped_prefix_state.h"
#include "support/loopback_service.h"
#include "support/message_pump.h"
#include "support/screenshot.h"
#include "support/signature_check.h"
#include "support/test_env.h"
#include "test_host.h"
#include "tests/ksp/ksp_client.h"
#include "tests/ksp/ksp_harness.h"
#include "tests/ksp/ksp_link.h"

namespace kelvaro::engine {
// Readable values in failure messages.
void PrintTo(const EncodableValue& value, std::ostream* out) {
  // Because PrintTo is declared in the engine namespace, gtest finds it by argument-dependent
  // lookup and uses it when an EncodableValue comparison fails. The cast to the base variant lets
  // std::visit dispatch on the stored alternative.
  std::visit(
      [out](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        // null is printed as a word, strings are quoted, and byte buffers show only their size to
        // keep messages short. Lists and maps recurse, with each item followed by a comma, and
        // every other alternative (bools and numbers) is streamed as it is.
        if constexpr (std::is_same_v<T, std::monostate>) {
          *out << "null";
        } else if constexpr (std::is_same_v<T, std::string>) {
          *out << '"' << v << '"';
        } else if constexpr (std::is_same_v<T, EncodableBytes>) {
          *out << "<" << v.size() << " bytes>";
        } else if constexpr (std::is_same_v<T, EncodableList>) {
          *out << "[";
          // The comma operator runs the recursive print and the separator in a single loop
          // statement.
          for (const auto& item : v) PrintTo(item, out), *out << ",";
          *out << "]";
        } else if constexpr (std::is_same_v<T, EncodableMap>) {
          *out << "{";
          for (const auto& [key, item] : v) *out << key << ":", PrintTo(item, out), *out << ",";
          *out << "}";
        } else {
          *out << v;
        }
      },
      static_cast<const EncodableVariant&>(value));
}
}  // namespace kelvaro::engine

namespace kelvaro {
namespace {

using engine::EncodableBytes;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodResponse;
using nlohmann::json;

// The loopback service listens on kAddress, the citizen host setting points there (see
// citizen_host_), and it is also the expected domain of the session cookie.
constexpr char kAddress[] = "127.0.17.1";
// The same redirect is sent to startOAuth and getAuthorizationUrl, so the service recognises the
// client.
constexpr char kRedirect[] = "kelvaro-test://oauth/callback";  // the service's registered client
// kSeparator frames the closing verdict line of the provider self-test's log.
constexpr char kSeparator[] = "========================================";
// After a sign-in, a cookie with this name is expected in the cookie query's list.
constexpr char kSessionCookie[] = "KELVARO_IDP_SESSION";

// Entries of the credential vault these tests write, put back when each test ends.
constexpr const char* kProfileEntries[] = {
    "oauth_access_token_ciudadano",    "oauth_refresh_token_ciudadano",    "oauth_access_token_profesional",
    "oauth_refresh_token_profesional", "veltra_sign_identity_id_ciudadano", "veltra_sign_identity_id_profesional",
    "veltra_sign_identities_ciudadano", "veltra_sign_identities_profesional", "veltra_environment",
};

// MapOf gives null when the reply is not a map. Callers that dereference it directly rely on an
// earlier success check.
const EncodableMap* MapOf(const MethodResponse& reply) { return reply.value.As<EncodableMap>(); }

// Stored reads the vault directly, not through the handler, to check what an operation left
// behind. An empty optional means there is no entry.
std::optional<std::string> Stored(const std::string& key) { return SecureStorage::GetToken(key); }

class DiagnosticOperationsTest : public ::testing::Test {
 protected:
  // One service is started for the whole suite and deleted in TearDownTestSuite. Each test resets
  // its state in SetUp instead of starting a new one.
  static void SetUpTestSuite() {
    service_ = new test::LoopbackService({.kind = "identity", .address = kAddress, .port = 8082, .lifetime_seconds = 120});
  }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }

  // Before each test the service is brought back to a known state: no scripted browser failures,
  // no modes, no records and the default configuration. configured_ keeps the configuration reply
  // so tests can read certificates from it. Each profile entry is wrapped with std::nullopt, so
  // tests begin with none of them set; the false answers below rely on this.
  void SetUp() override {
    browser::SetScriptedFailures({});
    ASSERT_TRUE(service_->Ready());
    ASSERT_TRUE(service_->SetModes(json::array()));
    ASSERT_TRUE(service_->ClearRecords());
    const auto configured = service_->Configure({{"defaults", true}});
    ASSERT_TRUE(configured);
    configured_ = *configured;
    for (const char* key : kProfileEntries) {
      entries_.push_back(std::make_unique<test::ScopedCredential>(key, std::nullopt));
    }
  }
  // The thumbprint mappings are not in kProfileEntries because their names depend on the
  // certificates, so they are deleted one by one here. The scripted failures are cleared again so
  // a test that set them cannot affect the next one.
  void TearDown() override {
    browser::SetScriptedFailures({});
    for (const std::string& key : extra_entries_) SecureStorage::DeleteToken(key);
  }

  // The argument defaults to null, which is what operations that read nothing receive.
  MethodResponse Call(const std::string& method, EncodableValue argument = {}) {
    return bridge_->Call(method, std::move(argument));
  }
  // An ASSERT in a void helper returns only from the helper. A failed store is reported, but the
  // calling test keeps running.
  void Store(const std::string& key, const std::string& value) { ASSERT_TRUE(SecureStorage::StoreToken(key, value)); }
  // The two thumbprint mappings of a certificate, removed when the test ends.
  void ForgetMappingsAtEnd(const std::string& thumbprint) {
    // These names follow the vault keys that the install and user-info operations write, so the
    // tests both read them back and remove them.
    extra_entries_.push_back("sign_identity_by_thumbprint_" + thumbprint);
    extra_entries_.push_back("user_type_by_thumbprint_" + thumbprint);
  }

  // Declaring the member inline static allows it to be defined in the class. It holds the suite's
  // single service.
  static inline test::LoopbackService* service_ = nullptr;
  json configured_;
  // The citizen profile's host setting points at the loopback address, so citizen calls reach the
  // service.
  test::ScopedSetting citizen_host_{"CitizenHostDev", kAddress};
  std::vector<std::unique_ptr<test::ScopedCredential>> entries_;
  std::vector<std::string> extra_entries_;
  // Client id and secret of the service's registration.
  std::unique_ptr<test::TestHost> host_ = std::make_unique<test::TestHost>("kelvtst", "test_secret_1");
  std::unique_ptr<test::ChannelHarness> bridge_ =
      std::make_unique<test::ChannelHarness>(kNativeBridgeChannel, MakeNativeBridgeHandler(*host_));
};

// Only the exact text "ciudadano" selects the citizen entries. A missing refresh token is answered
// as "", a missing access token as false, and deleting with nothing stored still answers true.
TEST_F(DiagnosticOperationsTest, StoredTokensAndIdentities) {
  Store("oauth_access_token_profesional", "P-AT");
  EXPECT_EQ(Call("getStoredToken", EncodableMap{{"userType", "Ciudadano"}}).value,
            EncodableValue(EncodableMap{{"access_token", "P-AT"}, {"refresh_token", ""}}))
      << "any text but \"ciudadano\" reads the professional entries";
  EXPECT_EQ(Call("getStoredToken", EncodableMap{{"userType", "ciudadano"}}).value, EncodableValue(false));
  EXPECT_EQ(Call("deleteStoredToken", EncodableMap{{"userType", "ciudadano"}}).value, EncodableValue(true))
      << "nothing stored counts as deleted";
  EXPECT_EQ(Call("deleteStoredToken", EncodableMap{{"userType", "profesional"}}).value, EncodableValue(true));
  EXPECT_FALSE(Stored("oauth_access_token_profesional"));

  EXPECT_EQ(Call("getStoredIdentities", EncodableMap{{"userType", "ciudadano"}}).value, EncodableValue(false));
  // parse_error checks the code and the exact message together.
  const auto parse_error = [](const MethodResponse& r) {
    return r.IsError() && r.code == "PARSE_ERROR" && r.message == "Failed to parse stored identities";
  };
  // Stored JSON is answered as a list of maps. A missing self_url or status becomes "", while a
  // missing labels key is left out. Broken JSON, or a member or label of the wrong kind, makes the
  // whole answer PARSE_ERROR.
  struct Case {
    const char* what;
    const char* stored;
    std::optional<EncodableList> expected;  // absent: PARSE_ERROR
  } const cases[] = {
      {"an element without labels is answered without them",
       R"([{"id":"a","labels":["drovi","x"],"self_url":"u","status":"enabled"},{"id":"b"}])",
       EncodableList{EncodableMap{{"id", "a"}, {"self_url", "u"}, {"status", "enabled"}, {"labels", EncodableList{"drovi", "x"}}},
                     EncodableMap{{"id", "b"}, {"self_url", ""}, {"status", ""}}}},
      {"an empty list", "[]", EncodableList{}},
      {"not JSON", "[{\"id\":", std::nullopt},
      {"a label of the wrong kind", R"([{"id":"a","labels":["drovi",7]}])", std::nullopt},
      {"a member of the wrong kind", R"([{"id":12}])", std::nullopt},
  };
  // Each case overwrites the same vault entry, so the rows do not depend on one another.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Store("veltra_sign_identities_profesional", c.stored);
    const MethodResponse reply = Call("getStoredIdentities", EncodableMap{{"userType", "profesional"}});
    if (c.expected) {
      EXPECT_EQ(reply.value, EncodableValue(*c.expected));
    } else {
      EXPECT_TRUE(parse_error(reply));
    }
  }
}

// The user owns four identities. The service answers "enabled" for one without a status, and the
// first of them becomes the stored sign identity. Only an identity whose status is exactly
// "enabled" and whose label belongs to the profile gets thumbprint mappings: "drovi" for the
// citizen, a "CIF:" label for the professional.
TEST_F(DiagnosticOperationsTest, UserInfoStoresTheIdentitiesAndMapsTheProfilesEnabledOnes) {
  const json identities = json::array({
      {{"id", "id-c-on"}, {"labels", {"otra", "drovi"}}, {"common_name", "ANE ETXEBERRIA"}},
      {{"id", "id-c-upper"}, {"labels", {"drovi"}}, {"status", "ENABLED"}},
      {{"id", "id-c-off"}, {"labels", {"drovi"}}, {"status", "disabled"}},
      {{"id", "id-p-on"}, {"labels", {"CIF: Z0000000"}}},
  });
  const auto configured = service_->Configure(
      {{"identities", identities},
       {"users", json::array({{{"token", "diag-token"}, {"name", "Ane Etxeberria"}, {"dni", "12345678Z"}, {"cif", "B1"},
                               {"organization", "Kelvaro Test SL"},
                               {"identities", {"id-c-on", "id-c-upper", "id-c-off", "id-p-on"}}}})}});
  ASSERT_TRUE(configured);
  std::map<std::string, std::string> thumbprints;
  // Each identity's thumbprint is computed from the certificate the service configured, and its
  // mappings are queued for removal when the test ends.
  for (const char* id : {"id-c-on", "id-c-upper", "id-c-off", "id-p-on"}) {
    thumbprints[id] = test::CertificateOf(id, *configured).thumbprint;
    ForgetMappingsAtEnd(thumbprints[id]);
  }
  const auto mapped = [&](const char* id) { return Stored("sign_identity_by_thumbprint_" + thumbprints[id]); };
  const auto mapped_profile = [&](const char* id) { return Stored("user_type_by_thumbprint_" + thumbprints[id]); };

  // With no stored access token, getUserInfo answers NO_TOKEN before contacting the service.
  EXPECT_EQ(Call("getUserInfo", EncodableMap{{"userType", "ciudadano"}}).code, "NO_TOKEN");
  Store("oauth_access_token_ciudadano", "diag-token");
  const MethodResponse reply = Call("getUserInfo", EncodableMap{{"userType", "ciudadano"}});
  ASSERT_TRUE(reply.IsSuccess()) << reply.code;
  // Each self_url is the service's base URL, then the sign_identities path, then the id, so the
  // expectations are built from BaseUrl.
  const std::string self = service_->BaseUrl() + "/trustedx-resources/esigp/v1/sign_identities/";
  const auto identity = [&](const char* id, const char* status, EncodableList labels) {
    return EncodableMap{{"id", id}, {"self_url", self + id}, {"status", status}, {"labels", std::move(labels)}};
  };
  EXPECT_EQ(reply.value, EncodableValue(EncodableMap{
                             {"name", "Ane Etxeberria"},
                             {"dni", "12345678Z"},
                             {"cif", "B1"},
                             {"organization", "Kelvaro Test SL"},
                             {"signIdentityId", "id-c-on"},
                             {"sign_identities", EncodableList{identity("id-c-on", "enabled", {"otra", "drovi"}),
                                                               identity("id-c-upper", "ENABLED", {"drovi"}),
                                                               identity("id-c-off", "disabled", {"drovi"}),
                                                               identity("id-p-on", "enabled", {"CIF: Z0000000"})}}}));
  EXPECT_EQ(Stored("veltra_sign_identity_id_ciudadano"), "id-c-on");
  // The stored text is compact JSON with each object's keys in alphabetical order. Any change to
  // that serialization fails this exact comparison.
  EXPECT_EQ(Stored("veltra_sign_identities_ciudadano"),
            "[{\"id\":\"id-c-on\",\"labels\":[\"otra\",\"drovi\"],\"self_url\":\"" + self +
                "id-c-on\",\"status\":\"enabled\"},{\"id\":\"id-c-upper\",\"labels\":[\"drovi\"],\"self_url\":\"" + self +
                "id-c-upper\",\"status\":\"ENABLED\"},{\"id\":\"id-c-off\",\"labels\":[\"drovi\"],\"self_url\":\"" + self +
                "id-c-off\",\"status\":\"disabled\"},{\"id\":\"id-p-on\",\"labels\":[\"CIF: Z0000000\"],\"self_url\":\"" +
                self + "id-p-on\",\"status\":\"enabled\"}]");
  EXPECT_EQ(mapped("id-c-on"), "id-c-on");
  EXPECT_EQ(mapped_profile("id-c-on"), "ciudadano");
  EXPECT_FALSE(mapped("id-c-upper")) << "only the status \"enabled\" counts";
  EXPECT_FALSE(mapped("id-c-off"));
  EXPECT_FALSE(mapped("id-p-on")) << "not the citizen profile's";

  // The professional profile maps any enabled identity with "CIF:", whatever tax code follows.
  Store("oauth_access_token_profesional", "diag-token");
  // The professional call adds its own mapping and leaves the citizen's mapping from the earlier
  // call in place.
  ASSERT_TRUE(Call("getUserInfo", EncodableMap{{"userType", "profesional"}}).IsSuccess());
  EXPECT_EQ(mapped("id-p-on"), "id-p-on");
  EXPECT_EQ(mapped_profile("id-p-on"), "profesional");
  EXPECT_EQ(mapped_profile("id-c-on"), "ciudadano");

  // Details of one identity; an identity of another user is an API error.
  const MethodResponse details = Call("getIdentityDetails", EncodableMap{{"identityId", "id-p-on"}, {"userType", "profesional"}});
  ASSERT_TRUE(details.IsSuccess());
  EXPECT_EQ(MapOf(details)->at("certificate_b64"),
            EncodableValue(configured->at("identities").at("id-p-on").at("certificate").get<std::string>()));
  EXPECT_EQ(MapOf(details)->at("labels"), EncodableValue(EncodableList{"CIF: Z0000000"}));
  EXPECT_EQ(Call("getIdentityDetails", EncodableMap{{"identityId", "id-ciudadano"}, {"userType", "profesional"}}).code,
            "API_ERROR");
  EXPECT_EQ(Call("getStoredSignIdentityId", EncodableMap{{"userType", "profesional"}}).value, EncodableValue("id-c-on"));
}

// Without a token the answer is NO_TOKEN. With the default token the signature over the SHA-256
// hash of the data must verify with the identity's certificate. An unknown identity is answered as
// SIGNATURE_FAILED with a fixed message.
TEST_F(DiagnosticOperationsTest, SignDataAnswersASignatureThatVerifiesWithTheCertificate) {
  const EncodableMap request{
      {"data", "Kaixo mundua"}, {"signIdentityId", "id-ciudadano"}, {"algorithm", "rsa-sha256"}, {"userType", "ciudadano"}};
  EXPECT_EQ(Call("signData", request).code, "NO_TOKEN");
  Store("oauth_access_token_ciudadano", test::kDefaultToken);
  const MethodResponse reply = Call("signData", request);
  ASSERT_TRUE(reply.IsSuccess()) << reply.code;
  const auto* signature = reply.value.As<EncodableBytes>();
  ASSERT_NE(signature, nullptr);
  EXPECT_TRUE(test::VerifiesWithCertificate(test::CertificateOf("id-ciudadano", configured_).der, BCRYPT_SHA256_ALGORITHM,
                                            test::HashWith(BCRYPT_SHA256_ALGORITHM, "Kaixo mundua"), *signature, false));

  EncodableMap unknown = request;
  unknown["signIdentityId"] = "id-of-nobody";
  const MethodResponse refused = Call("signData", unknown);
  EXPECT_EQ(refused.code, "SIGNATURE_FAILED");
  EXPECT_EQ(refused.message, "Failed to sign data");
}

TEST_F(DiagnosticOperationsTest, APersonSignsInThroughStartOAuthAndTheCookieQueryListsTheSession) {
  // In login_form mode the service shows a form instead of signing in at once, so the test fills
  // and submits it itself.
  ASSERT_TRUE(service_->SetModes(json::array({{{"mode", "login_form"}}})));
  test::ChannelHarness authenticator(kAuthenticatorChannel, MakeAuthenticatorHandler(*host_));
  const auto pending = bridge_->Start("startOAuth", EncodableMap{{"userType", "ciudadano"}, {"redirectUri", kRedirect}});
  // Messages are pumped while the condition is polled, until the window, its browser and a page
  // with the sign-in title all exist.
  ASSERT_TRUE(test::PumpMessagesUntil([&] {
    const auto& window = host_->auth_window();
    return window && window->WebView() && window->WebView()->Page().title == "Veltra - Iniciar sesi\xC3\xB3n";
  }));
  const auto webview = host_->auth_window()->WebView();
  ASSERT_TRUE(webview->SetFieldText(0, "username", "12345678Z"));
  ASSERT_TRUE(webview->SetFieldText(0, "password", "kelvaro"));
  // The pause lets the filled fields settle before the visibility check and the optional
  // screenshot.
  test::PumpMessagesFor(300);
  ASSERT_TRUE(IsWindowVisible(host_->auth_window()->Window()));
  const std::string data = test::EnvVar("KELVARO_TEST_DATA");
  // A screenshot is saved only when KELVARO_TEST_DATA is set.
  if (!data.empty()) {
    const std::wstring shots = test::LoopbackService::WindowsPath(data) + L"\\screenshots";
    CreateDirectoryW(shots.c_str(), nullptr);
    EXPECT_TRUE(test::SaveWindowPng(host_->auth_window()->Window(), shots + L"\\diagnostic-sign-in.png"));
  }
  // Until the form is submitted, startOAuth must not have answered.
  EXPECT_FALSE(pending.answered());
  ASSERT_TRUE(webview->ClickSubmit(0));
  const auto reply = pending.Wait();
  ASSERT_TRUE(reply);
  ASSERT_TRUE(reply->IsSuccess()) << reply->code;
  const auto access = Stored("oauth_access_token_ciudadano");
  const auto refresh = Stored("oauth_refresh_token_ciudadano");
  ASSERT_TRUE(access && refresh);
  // The answer repeats exactly the two tokens now stored in the vault, with a fixed type and a
  // lifetime of 3600.
  EXPECT_EQ(reply->value, EncodableValue(EncodableMap{
                              {"access_token", *access}, {"refresh_token", *refresh}, {"token_type", "Bearer"}, {"expires_in", 3600}}));
  EXPECT_FALSE(IsWindowVisible(host_->auth_window()->Window())) << "hidden, kept for its cookies";
  // The extra pumping gives any duplicate answer time to arrive. answer_count must still be 1.
  test::PumpMessagesFor(100);
  EXPECT_EQ(pending.answer_count(), 1);

  // Once a browser exists, the cookie query answers asynchronously. count must equal the list's
  // length, and the message contains that same number.
  const auto cookies = authenticator.Start("getCookiesInfo").Wait();
  ASSERT_TRUE(cookies && cookies->IsSuccess());
  const auto& list = *MapOf(*cookies)->at("cookies").As<EncodableList>();
  EXPECT_EQ(MapOf(*cookies)->at("count"), EncodableValue(static_cast<int>(list.size())));
  EXPECT_EQ(MapOf(*cookies)->at("message"),
            EncodableValue("\xE2\x9C\x85 Successfully retrieved " + std::to_string(list.size()) + " cookies"));
  const EncodableMap session{{"name", kSessionCookie}, {"value", "[REDACTED]"}, {"domain", kAddress}, {"path", "/"},
                             {"expiresAt", -1.0}, {"secure", true}, {"httpOnly", true}};
  // The session cookie is matched as a whole map: loopback domain, root path, secure and httpOnly,
  // with expiresAt -1.0.
  EXPECT_NE(std::find(list.begin(), list.end(), EncodableValue(session)), list.end());
  for (const EncodableValue& cookie : list) {
    EXPECT_EQ(cookie.As<EncodableMap>()->at("value"), EncodableValue("[REDACTED]")) << "no value leaves the program";
  }

  // A browser whose cookie call fails, at once or in its answer: one error answer either way.
  for (const browser::ScriptedFailures failure :
       {browser::ScriptedFailures{.cookies_call = true}, browser::ScriptedFailures{.cookies = true}}) {
    browser::SetScriptedFailures(failure);
    const auto failed = authenticator.Start("getCookiesInfo");
    const auto answer = failed.Wait();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->code, "GET_COOKIES_FAILED");
    EXPECT_EQ(answer->message, "Failed to retrieve cookies");
    test::PumpMessagesFor(100);
    EXPECT_EQ(failed.answer_count(), 1);
  }
}

TEST_F(DiagnosticOperationsTest, StartOAuthWithoutATokenAnswersOauthFailedAndHidesTheWindow) {
  // In deny mode no token is issued. startOAuth answers OAUTH_FAILED and the window is kept but
  // hidden.
  ASSERT_TRUE(service_->SetModes(json::array({{{"mode", "deny"}}})));
  const auto reply = bridge_->Start("startOAuth", EncodableMap{{"userType", "ciudadano"}, {"redirectUri", kRedirect}}).Wait();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->code, "OAUTH_FAILED");
  EXPECT_EQ(reply->message, "Failed to complete OAuth flow");
  ASSERT_TRUE(host_->auth_window());
  EXPECT_FALSE(IsWindowVisible(host_->auth_window()->Window()));
  EXPECT_FALSE(Stored("oauth_access_token_ciudadano"));

  // No address to sign in at (the professional host is not set): answered at once, no window.
  host_->auth_window().reset();
  // The setting is removed for the rest of the test, so the professional profile has no host.
  // startOAuth then fails at once without creating a window.
  test::ScopedSetting no_host("ProfessionalHostDev", std::nullopt);
  const MethodResponse at_once = Call("startOAuth", EncodableMap{{"userType", "profesional"}, {"redirectUri", kRedirect}});
  EXPECT_EQ(at_once.code, "OAUTH_FAILED");
  EXPECT_FALSE(host_->auth_window());
  // Nor is an empty address handed out as the authorization URL.
  const MethodResponse no_url =
      Call("getAuthorizationUrl", EncodableMap{{"userType", "profesional"}, {"redirectUri", kRedirect}});
  // getAuthorizationUrl fails with the same code instead of answering an empty URL.
  EXPECT_EQ(no_url.code, "OAUTH_FAILED");
}

// The provider key exists only under HKEY_LOCAL_MACHINE. The list and defaults keys are checked
// under both hives.
constexpr wchar_t kProviderKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Cryptography\\Providers\\Veltra KSP";
constexpr wchar_t kListKey[] = L"SOFTWARE\\Microsoft\\Cryptography\\CNG\\KeyStorageProviders\\Veltra KSP";
constexpr wchar_t kDefaultsKey[] = L"SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\Veltra KSP";

// The key is opened read-only and its handle closed at once, so only its existence is learned.
bool KeyExists(HKEY root, const wchar_t* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Every key is deleted in both hives and the results are ignored, so keys that are already missing
// are fine. Tests call this first and last so leftovers from one run cannot affect another.
void ClearRegistration() {
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, kProviderKey);
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, kListKey);
  RegDeleteTreeW(HKEY_CURRENT_USER, kListKey);
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, kDefaultsKey);
  RegDeleteTreeW(HKEY_CURRENT_USER, kDefaultsKey);
}

// Trace: register HKCU gives (1,0). After the HKCU list key is deleted, registerKsp writes it
// again but not the provider key. registerKspHKLM then gives (1,1). After unregisterKsp removes
// the provider key the check still reads (1,1), so hklm is not read from kProviderKey. A second
// unregisterKsp fails because that key is already gone.
TEST_F(DiagnosticOperationsTest, RegistrationOperationsWriteCheckAndRemoveTheirKeys) {
  ClearRegistration();
  // registration builds the expected map: hkcu and hklm as 0 or 1, with isFullyRegistered always
  // equal to hklm.
  const auto registration = [&](int hkcu, int hklm) {
    return EncodableValue(EncodableMap{{"hkcu", hkcu}, {"hklm", hklm}, {"isFullyRegistered", hklm}});
  };
  EXPECT_EQ(Call("checkKspRegistration").value, registration(0, 0));
  EXPECT_EQ(Call("registerKspHKCU").value, EncodableValue(true));
  EXPECT_EQ(Call("checkKspRegistration").value, registration(1, 0));
  RegDeleteTreeW(HKEY_CURRENT_USER, kListKey);
  EXPECT_EQ(Call("registerKsp").value, EncodableValue(true)) << "the user's entry, again";
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kListKey));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kProviderKey));
  EXPECT_EQ(Call("registerKspHKLM").value, EncodableValue(true));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kProviderKey));
  EXPECT_EQ(Call("checkKspRegistration").value, registration(1, 1));
  EXPECT_EQ(Call("unregisterKsp").value, EncodableValue(true));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kProviderKey));
  EXPECT_EQ(Call("checkKspRegistration").value, registration(1, 1)) << "the list entries stay";
  const MethodResponse again = Call("unregisterKsp");
  EXPECT_EQ(again.code, "UNREGISTER_FAILED");
  EXPECT_EQ(again.message, "Failed to unregister KSP from Windows registry");
  ClearRegistration();
}

// The value is written as REG_SZ with a byte size the caller chooses, so a value can be stored
// without its terminating zero.
void WriteImagePath(HKEY root, const std::wstring& text, bool with_terminator) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, kDefaultsKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
  // For example, 259 characters without a terminator take 518 bytes and fit the 520-byte buffer,
  // while 260 characters with a terminator take 522 bytes and do not.
  const DWORD size = static_cast<DWORD>((text.size() + (with_terminator ? 1 : 0)) * sizeof(wchar_t));
  EXPECT_EQ(RegSetValueExW(key, L"Image Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), size),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// The argument 1 is ignored. A value fits as long as its bytes fit the buffer, with or without a
// terminator. A value too long for the buffer still sets its found flag but leaves its details
// empty. found is true if either hive has the value, as the HKCU-only check at the end shows.
TEST_F(DiagnosticOperationsTest, VerifyCertutilKspReadsTheValuesToTheirEnd) {
  ClearRegistration();
  EXPECT_EQ(Call("verifyCertutilKsp", 1).value,
            EncodableValue(EncodableMap{{"foundHKCU", false}, {"foundHKLM", false}, {"detailsHKCU", ""},
                                        {"detailsHKLM", ""}, {"found", false}}));
  // Values stored without their terminating zero, one nearly as long as the 520-byte buffer.
  const std::wstring long_text(259, L'x');
  WriteImagePath(HKEY_CURRENT_USER, L"C:\\Windows\\System32\\veltra_ksp.dll", false);
  WriteImagePath(HKEY_LOCAL_MACHINE, long_text, false);
  EXPECT_EQ(Call("verifyCertutilKsp").value,
            EncodableValue(EncodableMap{{"foundHKCU", true}, {"foundHKLM", true},
                                        {"detailsHKCU", "C:\\Windows\\System32\\veltra_ksp.dll"},
                                        {"detailsHKLM", WideToUtf8(long_text)}, {"found", true}}));
  // With the terminator; and a value longer than the buffer, whose key is still found.
  WriteImagePath(HKEY_CURRENT_USER, L"D:\\ksp.dll", true);
  WriteImagePath(HKEY_LOCAL_MACHINE, std::wstring(260, L'x'), true);
  EXPECT_EQ(Call("verifyCertutilKsp").value,
            EncodableValue(EncodableMap{{"foundHKCU", true}, {"foundHKLM", true}, {"detailsHKCU", "D:\\ksp.dll"},
                                        {"detailsHKLM", ""}, {"found", true}}));
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, kDefaultsKey);
  const MethodResponse user_only = Call("verifyCertutilKsp");
  const auto* only_user = MapOf(user_only);
  EXPECT_EQ(only_user->at("found"), EncodableValue(true));
  EXPECT_EQ(only_user->at("foundHKLM"), EncodableValue(false));
  ClearRegistration();
}

// veltra_ksp.dll in the system folder, or none there; what was there is put back at the end.
class ScopedSystemProvider {
 public:
  // An existing DLL is moved aside before anything is copied, and an empty source leaves the
  // folder without one. CopyFileW with FALSE overwrites any file already at the target.
  explicit ScopedSystemProvider(const std::wstring& source) {
    if (test::FileExists(Target())) MoveFileExW(Target().c_str(), Saved().c_str(), MOVEFILE_REPLACE_EXISTING);
    if (!source.empty()) {
      EXPECT_TRUE(CopyFileW(source.c_str(), Target().c_str(), FALSE));
    }
  }
  // The destructor removes whatever the test put in place, then moves the saved original back if
  // there was one.
  ~ScopedSystemProvider() {
    DeleteFileW(Target().c_str());
    if (test::FileExists(Saved())) MoveFileExW(Saved().c_str(), Target().c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  // The target is built from the system folder the API reports, not from a fixed drive.
  static std::wstring Target() {
    wchar_t folder[MAX_PATH] = {};
    GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder) + L"\\veltra_ksp.dll";
  }

 private:
  static std::wstring Saved() { return Target() + L".kelvaro-test-saved"; }
};

// Only the low 32 bits are returned, as the int kind the handler answers. If the call fails, the
// zeroed data makes the size 0.
std::int32_t FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data);
  return static_cast<std::int32_t>(data.nFileSizeLow);
}

TEST_F(DiagnosticOperationsTest, CheckDllVersionsStampsTheInstalledFiles) {
  {
    test::ScopedSystemBridge no_bridge(L"");
    ScopedSystemProvider no_provider(L"");
    EXPECT_EQ(Call("checkDllVersions").value, EncodableValue(EncodableMap{}));
  }
  test::ScopedSystemBridge bridge(test::SignBridgePath());
  ASSERT_TRUE(bridge.ok()) << bridge.error();
  ScopedSystemProvider provider(test::KspDllPath());
  const MethodResponse reply = Call("checkDllVersions");
  const auto* map = MapOf(reply);
  ASSERT_NE(map, nullptr);
  // Six keys: a path, a size and a timestamp for each of the two DLLs. Paths use forward slashes,
  // and each timestamp must match the YYYY-MM-DD HH:MM:SS pattern.
  ASSERT_EQ(map->size(), 6u);
  EXPECT_EQ(map->at("sign_bridge_system32_path"), EncodableValue("C:/Windows/System32/veltra_sign_bridge.dll"));
  EXPECT_EQ(map->at("ksp_system32_path"), EncodableValue("C:/Windows/System32/veltra_ksp.dll"));
  EXPECT_EQ(map->at("sign_bridge_system32_size"), EncodableValue(FileSize(test::ScopedSystemBridge::InstalledPath())));
  EXPECT_EQ(map->at("ksp_system32_size"), EncodableValue(FileSize(ScopedSystemProvider::Target())));
  const std::regex stamp("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}");
  for (const char* key : {"sign_bridge_system32_timestamp", "ksp_system32_timestamp"}) {
    EXPECT_TRUE(std::regex_match(*map->at(key).As<std::string>(), stamp)) << key;
  }
}

// The self-test's CNG calls made on the provider's own table, as the CNG router would make them;
// the signature the provider gave is kept for checking.
class ProviderTableCalls final : public KspCalls {
 public:
  // The constructor installs this object as the self-test's call table, and the destructor removes
  // it. Each call is forwarded to the provider's table with zero flags and null optional
  // parameters.
  explicit ProviderTableCalls(const NCRYPT_KEY_STORAGE_FUNCTION_TABLE* table) : t_(table) { SetKspCallsForTesting(this); }
  ~ProviderTableCalls() override { SetKspCallsForTesting(nullptr); }

  SECURITY_STATUS OpenProvider(NCRYPT_PROV_HANDLE* provider, const wchar_t* name) override {
    return t_->OpenProvider(provider, name, 0);
  }
  SECURITY_STATUS EnumKeys(NCRYPT_PROV_HANDLE provider, NCryptKeyName** key_name, void** state) override {
    return t_->EnumKeys(provider, nullptr, key_name, state, 0);
  }
  SECURITY_STATUS FreeBuffer(void* buffer) override { return t_->FreeBuffer(buffer); }
  SECURITY_STATUS OpenKey(NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE* key, const wchar_t* name) override {
    return t_->OpenKey(provider, key, name, 0, 0);
  }
  SECURITY_STATUS GetKeyProperty(NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE key, const wchar_t* property,
                                 BYTE* output, DWORD size, DWORD* result) override {
    return t_->GetKeyProperty(provider, key, property, output, size, result, 0);
  }
  SECURITY_STATUS SignHash(NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE key, BYTE* hash, DWORD hash_size,
                           BYTE* signature, DWORD size, DWORD* result) override {
    const SECURITY_STATUS status = t_->SignHash(provider, key, nullptr, hash, hash_size, signature, size, result, 0);
    // The signature is copied only when the call succeeds and a buffer was given, so a call that
    // only asks for the size leaves the kept signature as it was.
    if (status == ERROR_SUCCESS && signature != nullptr) signature_.assign(signature, signature + *result);
    return status;
  }
  SECURITY_STATUS FreeKey(NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE key) override { return t_->FreeKey(provider, key); }
  SECURITY_STATUS FreeProvider(NCRYPT_PROV_HANDLE provider) override { return t_->FreeProvider(provider); }

  const std::vector<BYTE>& signature() const { return signature_; }

 private:
  const NCRYPT_KEY_STORAGE_FUNCTION_TABLE* t_;
  std::vector<BYTE> signature_;
};

// Lines expects "logs" to be a list of strings and dereferences each element without checking.
std::vector<std::string> Lines(const EncodableMap& answer) {
  std::vector<std::string> lines;
  for (const EncodableValue& line : *answer.at("logs").As<EncodableList>()) lines.push_back(*line.As<std::string>());
  return lines;
}

// Installing through both operations, listing, removing one and then all: the store follows,
// and the thumbprint mappings stay in the vault throughout.
TEST_F(DiagnosticOperationsTest, StoreOperationsInstallListAndRemoveCertificates) {
  // The test starts from a store with no such certificates, so the listings below hold only what
  // it installs.
  test::RemoveVeltraCertificates();
  const test::Certificate citizen = test::CertificateOf("id-ciudadano", configured_);
  const test::Certificate professional = test::CertificateOf("id-profesional", configured_);
  ForgetMappingsAtEnd(citizen.thumbprint);
  ForgetMappingsAtEnd(professional.thumbprint);
  const std::string citizen_b64 = configured_["identities"]["id-ciudadano"]["certificate"].get<std::string>();
  const std::string professional_b64 = configured_["identities"]["id-profesional"]["certificate"].get<std::string>();

  // Without "userType" the certificate goes in as the citizen's.
  const MethodResponse added = Call("addCertificateToStore", EncodableMap{{"certificateData", citizen_b64},
                                                                           {"signIdentityId", "id-ciudadano"},
                                                                           {"oauthToken", "diag-token"}});
  // Without userType the certificate is installed as the citizen's, and both thumbprint mappings
  // are written.
  EXPECT_EQ(added.value, EncodableValue(EncodableMap{{"success", true}, {"thumbprint", citizen.thumbprint}}))
      << added.code << " " << added.message;
  EXPECT_EQ(Stored("user_type_by_thumbprint_" + citizen.thumbprint), "ciudadano");
  EXPECT_EQ(Stored("sign_identity_by_thumbprint_" + citizen.thumbprint), "id-ciudadano");

  // Installing needs the profile's own access token.
  const EncodableMap install{{"identityId", "id-profesional"}, {"userType", "profesional"},
                             {"certificateB64", professional_b64}};
  // installCertificate needs the access token of the profile it is given. Without it the answer is
  // NO_TOKEN, and with it the answer also carries the subject's common name.
  EXPECT_EQ(Call("installCertificate", install).code, "NO_TOKEN");
  Store("oauth_access_token_profesional", "P-AT");
  const MethodResponse installed = Call("installCertificate", install);
  const auto* answer = MapOf(installed);
  ASSERT_NE(answer, nullptr) << installed.code << " " << installed.message;
  EXPECT_EQ(answer->at("success"), EncodableValue(true));
  EXPECT_EQ(answer->at("thumbprint"), EncodableValue(professional.thumbprint));
  EXPECT_EQ(answer->at("subjectCn"), EncodableValue("ANE ETXEBERRIA (R: B12345678)"));
  EXPECT_EQ(Stored("user_type_by_thumbprint_" + professional.thumbprint), "profesional");

  // listed maps each listed thumbprint to its sign identity. A reply that is not a list gives an
  // empty map. hasPrivateKey only has to be a bool.
  const auto listed = [this] {
    std::map<std::string, std::string> identities;  // thumbprint -> sign identity
    const MethodResponse reply = Call("listInstalledCertificates");
    const auto* list = reply.value.As<EncodableList>();
    if (list == nullptr) return identities;
    for (const EncodableValue& item : *list) {
      const auto& map = *item.As<EncodableMap>();
      // ("hasPrivateKey" stays false here: Wine's store does not keep the key-spec property.)
      EXPECT_TRUE(map.at("hasPrivateKey").As<bool>() != nullptr);
      identities[*map.at("thumbprint").As<std::string>()] = *map.at("signIdentityId").As<std::string>();
    }
    return identities;
  };
  EXPECT_EQ(listed(), (std::map<std::string, std::string>{{citizen.thumbprint, "id-ciudadano"},
                                                          {professional.thumbprint, "id-profesional"}}));

  EXPECT_EQ(Call("removeCertificate", EncodableMap{{"thumbprint", citizen.thumbprint}}).value, EncodableValue(true));
  // A second removal of the same thumbprint fails with REMOVE_FAILED.
  EXPECT_EQ(Call("removeCertificate", EncodableMap{{"thumbprint", citizen.thumbprint}}).code, "REMOVE_FAILED")
      << "it is gone";
  EXPECT_EQ(listed(), (std::map<std::string, std::string>{{professional.thumbprint, "id-profesional"}}));
  EXPECT_EQ(Call("removeAllCertificates").value, EncodableValue(true));
  EXPECT_TRUE(listed().empty());
  // Removing certificates, one or all, leaves their thumbprint mappings in the vault.
  for (const test::Certificate* c : {&citizen, &professional}) {
    EXPECT_TRUE(Stored("user_type_by_thumbprint_" + c->thumbprint)) << "the mappings stay";
    EXPECT_TRUE(Stored("sign_identity_by_thumbprint_" + c->thumbprint));
  }
}

TEST_F(DiagnosticOperationsTest, ProviderSelfTestSignsWithTheLinkedCertificate) {
  // The provider DLL is loaded directly and its function table used, so the self-test runs without
  // a system registration.
  test::KspLibrary library(test::KspDllPath());
  ASSERT_EQ(library.error(), "");
  ProviderTableCalls calls(library.table());

  test::RemoveVeltraCertificates();
  // With no certificates, the log stops after step 2 and closes with the failure verdict. success
  // is false and certificateCount is 0, and there is no certificates or keyLength key.
  const MethodResponse none = Call("testKspDummy");
  const auto* empty = MapOf(none);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->at("success"), EncodableValue(false));
  EXPECT_EQ(empty->at("certificateCount"), EncodableValue(0));
  EXPECT_EQ(empty->count("certificates"), 0u);
  EXPECT_EQ(empty->count("keyLength"), 0u);
  std::vector<std::string> lines = Lines(*empty);
  EXPECT_EQ(lines, (std::vector<std::string>{"[1/5] Opening Provider 'Veltra KSP'...",
                                             "  \xE2\x9C\x85 Provider opened successfully",
                                             "[2/5] Enumerating certificates...", "  \xE2\x9D\x8C No certificates found", "",
                                             kSeparator, "\xE2\x9A\xA0\xEF\xB8\x8F SOME TESTS FAILED", kSeparator}));

  // The link provides one citizen certificate through the sign bridge, so the self-test can open a
  // key and sign.
  test::ScopedLink link({kAddress, test::kDefaultToken, "id-ciudadano", "ciudadano", test::SignBridgePath()});
  ASSERT_EQ(link.error(), "");
  const MethodResponse reply = Call("testKspDummy");
  const auto* answer = MapOf(reply);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->at("success"), EncodableValue(true));
  EXPECT_EQ(answer->at("certificateCount"), EncodableValue(1));
  EXPECT_EQ(answer->at("certificates"), EncodableValue(EncodableList{link.thumbprint()}));
  EXPECT_EQ(answer->at("keyLength"), EncodableValue(2048));
  // A 2048-bit RSA key gives signatures of 2048 / 8 = 256 bytes.
  ASSERT_EQ(calls.signature().size(), 256u);
  std::string first;
  // The expected "First 16 bytes" line is rebuilt from the signature kept by ProviderTableCalls,
  // with each byte hex-encoded and followed by a space.
  for (size_t i = 0; i < 16; ++i) first += HexEncode(&calls.signature()[i], 1, true) + " ";
  lines = Lines(*answer);
  // The first three log lines match the run without certificates, so the comparison starts at the
  // fourth line.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end()),
            (std::vector<std::string>{"  - Certificate 1: " + link.thumbprint(), "  \xE2\x9C\x85 Found 1 certificates",
                                      "[3/5] Opening first certificate...", "  \xE2\x9C\x85 Key opened successfully",
                                      "[4/5] Getting key properties...", "  \xE2\x9C\x85 Key Length: 2048 bits",
                                      "[5/5] Testing signature generation...",
                                      "  \xE2\x9C\x85 Signature generated: 256 bytes",
                                      "    First 16 bytes: " + first + "...", "", kSeparator,
                                      "\xE2\x9C\x85 ALL TESTS PASSED!", kSeparator}));
  std::vector<std::uint8_t> hash(32);
  // The hash byte i is 7 * i, wrapped to 8 bits. For example, hash[1] is 7, hash[36] is 252 and
  // hash[37] is 259 - 256 = 3. The signature can only verify if the self-test signed these same 32
  // bytes.
  for (size_t i = 0; i < hash.size(); ++i) hash[i] = static_cast<std::uint8_t>(7 * i);
  EXPECT_TRUE(test::VerifiesWithCertificate(link.certificate(), BCRYPT_SHA256_ALGORITHM, hash, calls.signature(), false));
}

}  // namespace
}  // namespace kelvaro
