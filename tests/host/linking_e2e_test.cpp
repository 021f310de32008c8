// Linking end to end: a person signs in through the sign-in window's login form at the loopback
// identity service, the linking completion stores the tokens and the user's data, installs the
// profile's certificates bound to "Veltra KSP" and answers the channel call once; then a hash is
// signed through the provider with a certificate that linking installed, and verified.
#include <windows.h>
#include <bcrypt.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "channel_harness.h"
#include "core/cert_parser.h"
#include "core/cert_store_manager.h"
#include "core/encoding.h"
#include "core/secure_storage.h"
#include "engine/encodable_value.h"
#include "host/authenticator_handler.h"
#include "host/deferred_reply.h"
#include "host/linking_flow.h"
#include "host/unix_time.h"
#include "registry_test_util.h"
#include "support/cert_store_view.h"
#include "support/log_lines.h"
#include "support/loopback_service.h"
#include "support/message_pump.h"
#include "support/scoped_key_access.h"
#include "support/screenshot.h"
#include "support/signature_check.h"
#include "support/test_certificates.h"
#include "support/test_env.h"
#include "test_host.h"
#include "tests/ksp/ksp_client.h"
#include "tests/ksp/ksp_harness.h"

namespace kelvaro {
namespace {

using engine::EncodableMap;
using engine::EncodableValue;
using nlohmann::json;

// Loopback address of the identity service, written to the settings as both profiles' development
// host; IdentityJson also builds self_url values from it, so the stored identities point back at
// the same service.
constexpr char kAddress[] = "127.0.14.1";
// Redirect URI passed both to the authorization URL and to the sign-in window, so the window can
// recognise the callback it must intercept.
constexpr char kRedirect[] = "kelvaro-test://oauth/callback";
constexpr wchar_t kKelvaroKey[] = L"SOFTWARE\\Veltra\\Kelvaro";
constexpr wchar_t kSettingsKey[] = L"SOFTWARE\\Veltra\\Kelvaro\\Settings";
// Page title that SignInAndLink waits for before filling in the form; the bytes are UTF-8 and must
// match the served page exactly.
constexpr char kLoginTitle[] = "Veltra - Iniciar sesi\xC3\xB3n";
// Name the service returns for the user; the replies and the stored user information must carry it
// byte for byte.
constexpr char kName[] = "Ane Etxeberria Go\xC3\xB1i";

// Prefixes of the five vault entries a profile's linking writes; each is completed with the
// profile name, as in "oauth_access_token_ciudadano", to give the vault key.
const char* const kProfileEntries[] = {"oauth_access_token_",    "oauth_refresh_token_", "oauth_token_expiry_",
                                       "veltra_sign_identities_", "veltra_user_info_"};

// Returns the string at key, or "<absent>" when the key is missing or holds something other than a
// string, so a failed comparison shows the case instead of an empty string.
std::string Text(const EncodableMap& map, const std::string& key) {
  const auto it = map.find(key);
  const std::string* text = it == map.end() ? nullptr : it->second.As<std::string>();
  return text ? *text : "<absent>";
}

// Keeps each recorded request's path without its query string; find returns npos when there is no
// '?', and substr(0, npos) keeps the whole path, so "/a?x=1" becomes "/a" and "/a" stays "/a".
std::vector<std::string> PathsOf(const json& records) {
  std::vector<std::string> paths;
  for (const json& r : records) paths.push_back(r["path"].get<std::string>().substr(0, r["path"].get<std::string>().find('?')));
  return paths;
}

// Makes the vault refuse to write one credential, for real: Wine keeps each credential in a
// registry key of its own, and a key that is a symbolic link to a missing hive cannot be
// created or written through. Only this key is affected; the link goes when the object does.
class RefusedCredentialWrite {
 public:
  // The vault key is the credential's target name under Wine's credential branch; if creating the
  // link key fails, ok_ stays false and the tests that use this object stop at their ASSERT on
  // ok().
  explicit RefusedCredentialWrite(const std::string& key)
      : path_(L"Software\\Wine\\Credential Manager\\Generic: " + SecureStorage::BuildTargetName(key)) {
    HKEY link = nullptr;
    // REG_OPTION_CREATE_LINK makes the key itself a symbolic link; REG_OPTION_VOLATILE keeps it in
    // memory only, so it is not written to the hive on disk.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, REG_OPTION_CREATE_LINK | REG_OPTION_VOLATILE,
                        KEY_ALL_ACCESS | KEY_CREATE_LINK, nullptr, &link, nullptr) != ERROR_SUCCESS) {
      return;
    }
    const std::wstring target = L"\\Registry\\Machine\\KelvaroNoSuchHive\\Refused";
    // The link's target is given in the native registry namespace, and its length counts the
    // characters alone, with no terminating null.
    ok_ = RegSetValueExW(link, L"SymbolicLinkValue", 0, REG_LINK, reinterpret_cast<const BYTE*>(target.data()),
                         static_cast<DWORD>(target.size() * sizeof(wchar_t))) == ERROR_SUCCESS;
    RegCloseKey(link);
  }
  // Opening with REG_OPTION_OPEN_LINK reaches the link key itself rather than the missing target,
  // and NtDeleteKey removes the key behind that handle; if ntdll or the key cannot be opened, the
  // link is left in place.
  ~RefusedCredentialWrite() {
    using NtDeleteKeyFn = LONG(WINAPI*)(HANDLE);
    const auto delete_key =
        reinterpret_cast<NtDeleteKeyFn>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtDeleteKey"));
    HKEY link = nullptr;
    if (delete_key != nullptr &&
        RegOpenKeyExW(HKEY_CURRENT_USER, path_.c_str(), REG_OPTION_OPEN_LINK, DELETE, &link) == ERROR_SUCCESS) {
      delete_key(link);
      RegCloseKey(link);
    }
  }
  bool ok() const { return ok_; }

 private:
  std::wstring path_;
  bool ok_ = false;
};

class LinkingEndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One service serves every test in the suite on port 8082, the same port IdentityJson writes
    // into self_url; the lifetime bounds how long it stays up.
    service_ = new test::LoopbackService({.kind = "identity", .address = kAddress, .port = 8082, .lifetime_seconds = 240});
  }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }

  void SetUp() override {
    // Each test starts with the login form as the only mode; tests that need more modes replace
    // this list afterwards.
    ASSERT_TRUE(service_->Ready());
    ASSERT_TRUE(service_->SetModes(json::array({{{"mode", "login_form"}}})));
    // Both profiles' development hosts are the service; the bridge reads "desa" from HKLM and
    // linking reads no environment credential, which is development too.
    ASSERT_TRUE(test::WriteMachineText(kSettingsKey, L"CitizenHostDev", Utf8ToWide(kAddress)));
    // Writes to HKLM; the SavedMachineValue members are constructed with the fixture, before SetUp
    // runs, so they see these values as they were before this write.
    ASSERT_TRUE(test::WriteMachineText(kSettingsKey, L"ProfessionalHostDev", Utf8ToWide(kAddress)));
    ASSERT_TRUE(test::WriteMachineText(kKelvaroKey, L"Environment", L"desa"));
    // The vault's environment entry is kept aside and deleted so that linking finds no environment
    // credential; TearDown stores it again only when there was one.
    saved_environment_ = SecureStorage::GetToken("veltra_environment");
    SecureStorage::DeleteToken("veltra_environment");
    // Starts from an empty store and vault so entries left by an earlier test cannot satisfy this
    // one's expectations.
    ForgetEverything();
  }

  void TearDown() override {
    host_.reset();
    // Mappings of certificates that a later linking replaced stay behind by design.
    for (const auto& thumbprint : linked_thumbprints_) {
      SecureStorage::DeleteToken("sign_identity_by_thumbprint_" + thumbprint);
      SecureStorage::DeleteToken("user_type_by_thumbprint_" + thumbprint);
    }
    ForgetEverything();
    if (saved_environment_) SecureStorage::StoreToken("veltra_environment", *saved_environment_);
  }

  // The mappings are deleted before the certificates are removed because the thumbprints come from
  // the installed list, which is empty afterwards; then the five entries of each of the two
  // profiles go, ten deletions in all.
  static void ForgetEverything() {
    for (const auto& certificate : CertStoreManager::ListInstalledCertificates()) {
      SecureStorage::DeleteToken("sign_identity_by_thumbprint_" + certificate.thumbprint);
      SecureStorage::DeleteToken("user_type_by_thumbprint_" + certificate.thumbprint);
    }
    CertStoreManager::RemoveAllCertificates();
    for (const char* profile : {"ciudadano", "profesional"}) {
      for (const char* prefix : kProfileEntries) SecureStorage::DeleteToken(prefix + std::string(profile));
    }
  }

  // What the linking operation of the native bridge channel does: hand the call's reply to the
  // linking completion of a new sign-in window and start the flow.
  channels::MethodDispatcher LinkingDispatcher(UserType type) {
    // The handler answers nothing itself: it moves the reply into a DeferredReply that the linking
    // completion answers once the sign-in window's flow ends, which is why the test waits on the
    // pending reply rather than on the call.
    channels::MethodDispatcher dispatcher("Method called: ");
    dispatcher.Add("link", [this, type](const engine::MethodCall&, std::unique_ptr<engine::MethodResult>& reply) {
      // Each call creates a new sign-in window, replacing whatever window the host held before.
      host_->auth_window() = std::make_unique<AuthWebViewWindow>(host_->MainWindowHandle());
      const std::string url = host_->oauth_manager()->BuildAuthorizationUrl(type, kRedirect, "es", "");
      host_->auth_window()->StartOAuthFlow(url, kRedirect, host_->oauth_manager(), type,
                                           MakeLinkingCompletion(*host_, channels::DeferredReply(std::move(reply)), type),
                                           "es", false);
    });
    return dispatcher;
  }

  // Signs in as a person would through the login form and returns the linking's reply map.
  std::optional<EncodableMap> SignInAndLink(UserType type, const std::string& password = "kelvaro",
                                            const std::string& screenshot = "") {
    // A new host for every sign-in; assigning it destroys the host of an earlier sign-in in the
    // same test, along with its windows.
    host_ = std::make_unique<test::TestHost>("kelvtst", "test_secret_1");
    test::ChannelHarness channel("com.veltra.native_bridge", LinkingDispatcher(type));
    // Only starts the call; the answer arrives after the form is submitted and the completion
    // runs.
    const test::PendingReply pending = channel.Start("link");
    // The window and its page load asynchronously after the handler runs, so messages are pumped
    // until the page title matches; on a timeout the test records a failure and returns below when
    // there is still no webview.
    EXPECT_TRUE(test::PumpMessagesUntil([&] {
      const auto& window = host_->auth_window();
      return window && window->WebView() && window->WebView()->Page().title == kLoginTitle;
    })) << "the login form did not appear";
    auto webview = host_->auth_window()->WebView();
    if (!webview) return std::nullopt;
    // Field and form index 0 refer to the first form of the page; the username is the same
    // identity number the service's scenarios use.
    EXPECT_TRUE(webview->SetFieldText(0, "username", "12345678Z"));
    EXPECT_TRUE(webview->SetFieldText(0, "password", password));
    // A screenshot is taken only when a file name is given; CreateDirectoryW failing because the
    // folder already exists is ignored, and the 200 ms pump lets the typed text render first.
    if (!screenshot.empty()) {
      const std::string data = test::EnvVar("KELVARO_TEST_DATA");
      const std::wstring shots = test::LoopbackService::WindowsPath(data) + L"\\screenshots";
      CreateDirectoryW(shots.c_str(), nullptr);
      test::PumpMessagesFor(200);
      EXPECT_TRUE(test::SaveWindowPng(host_->auth_window()->Window(), shots + L"\\" + Utf8ToWide(screenshot)));
    }
    EXPECT_TRUE(webview->ClickSubmit(0));
    // Blocks until the linking completion answers the channel call.
    const auto response = pending.Wait();
    // The extra pumping gives a second answer time to arrive, so the answer count of 1 checked
    // below covers duplicate answers too.
    test::PumpMessagesFor(100);
    // Recorded even when the linking fails, so TearDown can delete the mappings of whatever got
    // installed.
    for (const auto& certificate : CertStoreManager::ListInstalledCertificates()) {
      linked_thumbprints_.push_back(certificate.thumbprint);
    }
    EXPECT_EQ(pending.answer_count(), 1);
    // An error answer or no answer at all counts as a failure here; only a success value carrying
    // a map is returned.
    if (!response || !response->IsSuccess()) {
      ADD_FAILURE() << "the linking did not answer with a success value";
      return std::nullopt;
    }
    const auto* map = response->value.As<EncodableMap>();
    if (map == nullptr) return std::nullopt;
    return *map;
  }

  // The access token the service issued at the code exchange.
  std::string IssuedAccessToken() {
    // Configuring with an empty object changes nothing and returns the service's current
    // description; the last issued access token is the one from the latest code exchange, and an
    // empty string is returned when none was issued.
    const auto described = service_->Configure(json::object());
    if (!described) return {};
    const json& tokens = (*described)["oauth"]["access_tokens"];
    return tokens.empty() ? std::string() : tokens.back().get<std::string>();
  }

  // A hash signed through "Veltra KSP" with the certificate, as CNG would call the provider.
  void ExpectSignsThroughTheProvider(const InstalledCertificate& certificate, const Bytes& der) {
    // The bridge and the provider DLL are loaded for this check only and released at the end of
    // the scope; an error is reported through ok() and error() rather than thrown.
    test::ScopedSystemBridge bridge(test::SignBridgePath());
    ASSERT_TRUE(bridge.ok()) << bridge.error();
    test::KspLibrary library(test::KspDllPath());
    ASSERT_EQ(library.error(), "");
    const auto* t = library.table();
    NCRYPT_PROV_HANDLE provider = 0;
    NCRYPT_KEY_HANDLE key = 0;
    ASSERT_EQ(t->OpenProvider(&provider, L"Veltra KSP", 0), 0);
    // The key is opened by the certificate's thumbprint, the same name the certificate's key
    // provider information gives as its container.
    ASSERT_EQ(t->OpenKey(provider, &key, Utf8ToWide(certificate.thumbprint).c_str(), 0, 0), 0);
    // Hashing text that contains the thumbprint gives each certificate a distinct hash, so a
    // signature cannot match by reusing another check's.
    const std::vector<BYTE> hash = test::HashWith(BCRYPT_SHA256_ALGORITHM, "linked for real: " + certificate.thumbprint);
    std::vector<BYTE> signature;
    // Verification uses the public key in the certificate's DER from the service, so it only
    // passes when the provider signed with the key matching the certificate that linking
    // installed.
    EXPECT_EQ(test::SignWithKey(t, provider, key, hash, false, &signature), 0);
    EXPECT_TRUE(test::VerifiesWithCertificate(std::vector<std::uint8_t>(der.begin(), der.end()), BCRYPT_SHA256_ALGORITHM,
                                              hash, signature, false));
    // The key handle is freed before the provider handle that opened it.
    t->FreeKey(provider, key);
    t->FreeProvider(provider);
  }

  // Static so the suite-level setup and every test share the one service.
  static inline test::LoopbackService* service_ = nullptr;
  std::unique_ptr<test::TestHost> host_;
  std::vector<std::string> linked_thumbprints_;
  std::optional<std::string> saved_environment_;
  test::SavedMachineValue saved_citizen_host_{kSettingsKey, L"CitizenHostDev"};
  test::SavedMachineValue saved_professional_host_{kSettingsKey, L"ProfessionalHostDev"};
  test::SavedMachineValue saved_environment_value_{kKelvaroKey, L"Environment"};
};

// One profile's expected linking outcome, checked field by field by the first test.
struct ProfileCase {
  UserType type;
  const char* profile;
  std::string installed_message;
  int installed;
  // Compared after sorting, so their order only matters for front(), which picks the certificate
  // the test signs with.
  std::vector<std::string> installed_ids;  // in the order linking downloads them
  // The identities whose downloads the service must see, in request order; it can hold identities
  // that install nothing, such as a refused download.
  std::vector<std::string> downloaded_ids;
  // The identity number shown for the citizen; for the professional it is the tax code.
  std::string shown_dni;
  std::string organization;
  // Compared with the stored entry as exact text, so key order and spacing count.
  std::string user_info_json;
  // The stored identity list must begin with this text followed by a comma.
  std::string first_identity_json;
};

std::string IdentityJson(const std::string& id, const std::string& labels) {
  return R"({"id":")" + id + R"(","labels":)" + labels + R"(,"self_url":"https://)" + kAddress +
         ":8082/trustedx-resources/esigp/v1/sign_identities/" + id + R"(","status":"enabled"})";
}

TEST_F(LinkingEndToEndTest, EachProfileLinksThroughTheLoginFormAndSignsThroughTheProvider) {
  const std::string name = kName;
  const ProfileCase cases[] = {
      // Kept: "DROVI ..." and the one with two matching labels (once), the one without id
      // (skipped); not kept: "drov", "CIF: ...".
      {UserType::ciudadano, "ciudadano", "2 de 3 certificados instalados", 2, {"cit-drovi", "cit-second"},
       {"cit-drovi", "cit-second"}, "12345678Z", "",
       R"({"cif":"","dni":"12345678Z","name":")" + name + R"(","organization":""})",
       IdentityJson("cit-drovi", R"(["DROVI Ciudadano 2026"])")},
      // Kept: the first "CIF:" label equal to the tax code after trimming, and the one whose
      // download the service refuses; not kept: another company, the first "CIF:" label
      // deciding, "NIF:".
      {UserType::profesional, "profesional", "1 de 2 certificados instalados", 1, {"pro-match"},
       {"pro-match", "pro-refused"}, "b12345678", "Kelvaro Test SL",
       R"({"cif":"b12345678","dni":"12345678Z","name":")" + name + R"(","organization":"Kelvaro Test SL"})",
       IdentityJson("pro-match", R"(["Representante","cif:  b12345678\t"])")},
  };
  for (const ProfileCase& c : cases) {
    SCOPED_TRACE(c.profile);
    // The scenario's description is kept for its certificates, which the signing check needs.
    const auto configured = service_->Configure({{"scenario", c.profile}});
    ASSERT_TRUE(configured);
    // Clears the records so that the request list compared below holds only this linking's
    // requests.
    ASSERT_TRUE(service_->ClearRecords());
    // Certificates of an earlier linking are replaced.
    ForgetEverything();
    // before and after bracket the linking: with before = 1000 and after = 1005, the expiry must
    // fall between 4600 and 4605.
    const std::int64_t before = UnixSecondsNow();
    const auto reply = SignInAndLink(c.type, "kelvaro", std::string("linking-login-") + c.profile + ".png");
    ASSERT_TRUE(reply);
    const std::int64_t after = UnixSecondsNow();

    // Exactly four keys: success, installed, message and userInfo.
    EXPECT_EQ(reply->size(), 4u);
    EXPECT_EQ(reply->at("success"), EncodableValue(true));
    EXPECT_EQ(reply->at("installed"), EncodableValue(c.installed));
    EXPECT_EQ(Text(*reply, "message"), c.installed_message);
    const auto* user = reply->at("userInfo").As<EncodableMap>();
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(*user, (EncodableMap{{"nombre", name}, {"apellidos", ""}, {"dni", c.shown_dni},
                                   {"tipo", c.profile}, {"organizacion", c.organization}}));

    // Stored entries: the issued tokens, the expiry an hour on, the user's data.
    const std::string access = IssuedAccessToken();
    const std::string p = c.profile;
    EXPECT_EQ(SecureStorage::GetToken("oauth_access_token_" + p).value_or(""), access);
    EXPECT_EQ(SecureStorage::GetToken("oauth_refresh_token_" + p).value_or("").substr(0, 3), "rt-");
    const std::int64_t expiry = std::stoll(SecureStorage::GetToken("oauth_token_expiry_" + p).value_or("0"));
    EXPECT_GE(expiry, before + 3600);
    EXPECT_LE(expiry, after + 3600);
    EXPECT_EQ(SecureStorage::GetToken("veltra_user_info_" + p).value_or(""), c.user_info_json);
    // Parsing "null" when the entry is missing gives a size of 0, so the count check fails instead
    // of throwing.
    const json identities = json::parse(SecureStorage::GetToken("veltra_sign_identities_" + p).value_or("null"));
    ASSERT_EQ(identities.size(), 5u) << "every identity of the user, not only the profile's";
    const std::string stored_list = SecureStorage::GetToken("veltra_sign_identities_" + p).value_or("");
    const std::string first = "[" + c.first_identity_json + ",";
    // A prefix comparison of the raw stored text, so the first identity must be serialized exactly
    // as IdentityJson writes it.
    EXPECT_EQ(stored_list.substr(0, first.size()), first);

    // Installed certificates with both mappings, seen from another process.
    const auto installed = CertStoreManager::ListInstalledCertificates();
    ASSERT_EQ(installed.size(), c.installed_ids.size());
    std::vector<std::string> thumbprints, ids;
    for (const auto& certificate : installed) {
      thumbprints.push_back(certificate.thumbprint);
      ids.push_back(certificate.sign_identity_id);
    }
    // Sorting both lists makes the comparison independent of the order in which the store lists
    // certificates.
    std::sort(ids.begin(), ids.end());
    std::vector<std::string> expected_ids = c.installed_ids;
    std::sort(expected_ids.begin(), expected_ids.end());
    EXPECT_EQ(ids, expected_ids);
    // The store is read from another process, so the certificates and their mappings must have
    // been persisted, not only kept in this process.
    const json probe = test::ProbeCertStore(thumbprints);
    for (const auto& certificate : installed) {
      SCOPED_TRACE(certificate.sign_identity_id);
      const json& seen = probe[certificate.thumbprint];
      EXPECT_EQ(seen["sign_identity_mapping"], certificate.sign_identity_id);
      EXPECT_EQ(seen["user_type_mapping"], p);
      EXPECT_EQ(seen["key_prov_info"]["provider"], "Veltra KSP");
      EXPECT_EQ(seen["key_prov_info"]["container"], certificate.thumbprint);
    }

    // What the service saw: sign-in, one user information request and one download per kept
    // identity with an id, each with the issued token.
    std::vector<std::string> expected_paths = {"/trustedx-authserver/oauth/veltra", "/trustedx-authserver/oauth/veltra/login",
                                               "/trustedx-authserver/oauth/veltra/token",
                                               "/trustedx-resources/openid/v1/users/me"};
    // Downloads follow the user information request in the order of downloaded_ids.
    for (const auto& id : c.downloaded_ids) expected_paths.push_back("/trustedx-resources/esigp/v1/sign_identities/" + id);
    const json records = service_->Records();
    EXPECT_EQ(PathsOf(records), expected_paths);
    // Starts at index 3, skipping the authorization page, the login post and the code exchange;
    // the user information request and every download must carry the issued token.
    for (size_t i = 3; i < records.size(); ++i) {
      EXPECT_EQ(test::RecordedHeader(records[i], "Authorization"), "Bearer " + access) << i;
    }

    // The certificate linking installed signs through the provider with the stored token.
    const std::string linked = c.installed_ids.front();
    const auto found = std::find_if(installed.begin(), installed.end(),
                                    [&](const auto& cert) { return cert.sign_identity_id == linked; });
    ASSERT_NE(found, installed.end());
    const Bytes der = Base64Decode((*configured)["identities"][linked]["certificate"].get<std::string>());
    // Cleared again so that exactly one request, the signing, is seen below.
    ASSERT_TRUE(service_->ClearRecords());
    ExpectSignsThroughTheProvider(*found, der);
    const json signing = service_->Records();
    ASSERT_EQ(signing.size(), 1u);
    // The signing request names the identity of the certificate the key was opened with.
    EXPECT_EQ(json::parse(signing[0]["body"].get<std::string>())["sign_identity_id"], linked);
  }
}

// A person unlinks the citizen profile while the personal store refuses: it does not open (Wine
// keeps it under one registry key, and an access list that grants nothing keeps it shut), or it
// opens and lists its certificates but keeps them (its certificates' key grants only reading: Wine
// answers the deletion with success and still lists the certificate, Windows refuses the deletion).
// The answer is the failure, and nothing of the link is forgotten: the state query still finds the
// profile linked, its certificates keep their mappings and still sign, unlinking the professional
// profile meanwhile takes only its own certificate, and the same unlinking once the store is
// writable again removes all of it.
TEST_F(LinkingEndToEndTest, AnUnlinkingTheStoreRefusesKeepsTheProfileLinkedAndSigningUntilItIsTriedAgain) {
  // Each refusal applies an SDDL access list: "D:P" is a protected list with no entries, granting
  // nothing; "D:P(A;;KR;;;WD)" grants only key reading to everyone.
  const struct {
    const char* what;
    const wchar_t* key;
    const wchar_t* access;
    const char* log_line;
  } refusals[] = {
      {"the store does not open", L"Software\\Microsoft\\SystemCertificates\\MY", L"D:P",
       "[ERROR] RemoveProfileCertificates - the certificate store could not be opened or listed (error 5)"},
      {"the store keeps its certificates", L"Software\\Microsoft\\SystemCertificates\\MY\\Certificates",
       L"D:P(A;;KR;;;WD)", "[ERROR] RemoveProfileCertificates - 2 certificates stayed in the store: "},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    // Every refusal starts from an empty store and links the citizen again.
    ForgetEverything();
    const auto configured = service_->Configure({{"scenario", "ciudadano"}});
    ASSERT_TRUE(configured);
    ASSERT_TRUE(SignInAndLink(UserType::ciudadano));
    const auto installed = CertStoreManager::ListInstalledCertificates();
    ASSERT_EQ(installed.size(), 2u);
    std::vector<std::string> thumbprints;
    for (const auto& certificate : installed) thumbprints.push_back(certificate.thumbprint);
    // The professional profile's own certificate beside them.
    const auto professional_info = CertParser::ParseCertificateFromDER(test::TestCertificateDer("state_b"));
    ASSERT_TRUE(professional_info);
    std::string professional;
    ASSERT_TRUE(CertStoreManager::AddCertificate(*professional_info, "pro-own", "", "profesional", professional));
    // Each entry is the prefix followed by its value, or an empty string when absent, so an entry
    // stored with an empty value (the bare prefix) still differs from a missing one.
    const auto stored = [] {
      std::vector<std::string> entries;
      for (const char* prefix : kProfileEntries) {
        const auto value = SecureStorage::GetToken(prefix + std::string("ciudadano"));
        entries.push_back(value ? prefix + *value : std::string());
      }
      return entries;
    };
    const std::vector<std::string> linked_entries = stored();
    test::ChannelHarness authenticator(kAuthenticatorChannel, MakeAuthenticatorHandler(*host_));
    const EncodableMap citizen{{"tipoCertificado", "CIUDADANO"}};
    // The state answer while linked is kept and compared whole after each later step.
    const EncodableValue linked_state = authenticator.Call("obtenerCertificadoCiudadano").value;
    ASSERT_NE(linked_state.As<EncodableMap>(), nullptr);
    ASSERT_EQ(linked_state.As<EncodableMap>()->at("sesionActiva"), EncodableValue(true));

    const test::LogCursor log;
    std::optional<engine::MethodResponse> refused_answer;
    {
      const test::ScopedKeyAccess refused(HKEY_CURRENT_USER, refusal.key, refusal.access);
      ASSERT_TRUE(refused.ok());
      refused_answer = authenticator.Call("desvincularCertificado", citizen);
    }
    ASSERT_TRUE(refused_answer->IsError());
    EXPECT_EQ(refused_answer->code, "ERROR");
    EXPECT_EQ(refused_answer->message, "Some certificates or their thumbprint mappings could not be removed");
    // Each refusal has its own log line, telling a store that did not open apart from one that
    // kept its certificates.
    EXPECT_TRUE(log.Contains(refusal.log_line)) << log.Text();
    EXPECT_FALSE(log.Contains("Successfully unlinked")) << log.Text();

    // Everything of the link is still there, the certificates as another process sees them.
    const auto expect_citizen_linked = [&](const std::string& when) {
      SCOPED_TRACE(when);
      EXPECT_EQ(stored(), linked_entries);
      const json kept = test::ProbeCertStore(thumbprints);
      for (const auto& certificate : installed) {
        EXPECT_EQ(kept[certificate.thumbprint]["copies"], 1) << kept.dump();
        EXPECT_EQ(kept[certificate.thumbprint]["sign_identity_mapping"], certificate.sign_identity_id) << kept.dump();
        EXPECT_EQ(kept[certificate.thumbprint]["user_type_mapping"], "ciudadano") << kept.dump();
      }
      EXPECT_EQ(authenticator.Call("obtenerCertificadoCiudadano").value, linked_state) << "the screens show it linked";
    };
    expect_citizen_linked("after the refusal");
    const auto drovi = std::find_if(installed.begin(), installed.end(),
                                    [](const auto& cert) { return cert.sign_identity_id == "cit-drovi"; });
    ASSERT_NE(drovi, installed.end());
    // The kept certificate still signs, and its DER comes from the scenario's description of the
    // identity.
    ExpectSignsThroughTheProvider(*drovi,
                                  Base64Decode((*configured)["identities"]["cit-drovi"]["certificate"].get<std::string>()));

    // Unlinking the other profile takes its own certificate and leaves the citizen's.
    const engine::MethodResponse other =
        authenticator.Call("desvincularCertificado", EncodableMap{{"tipoCertificado", "PROFESIONAL"}});
    ASSERT_TRUE(other.IsSuccess()) << other.message;
    // A copies count of 0 means the professional certificate is gone from the store.
    EXPECT_EQ(test::ProbeCertStore({professional})[professional]["copies"], 0);
    expect_citizen_linked("after the professional unlinking");

    // Tried again with the store back: the link is forgotten.
    const engine::MethodResponse again = authenticator.Call("desvincularCertificado", citizen);
    ASSERT_TRUE(again.IsSuccess()) << again.message;
    EXPECT_EQ(again.value, EncodableValue(true));
    const json gone = test::ProbeCertStore(thumbprints);
    // No certificates of this program's own remain in the store.
    EXPECT_EQ(gone["own"], json::array()) << gone.dump();
    for (const auto& thumbprint : thumbprints) {
      EXPECT_TRUE(gone[thumbprint]["sign_identity_mapping"].is_null()) << gone.dump();
      EXPECT_TRUE(gone[thumbprint]["user_type_mapping"].is_null()) << gone.dump();
    }
    // Three of the five entries are checked for removal.
    for (const char* prefix : {"oauth_access_token_", "oauth_refresh_token_", "veltra_sign_identities_"}) {
      EXPECT_FALSE(SecureStorage::GetToken(prefix + std::string("ciudadano"))) << prefix;
    }
    // The state query answers false once the profile is unlinked.
    EXPECT_EQ(authenticator.Call("obtenerCertificadoCiudadano").value, EncodableValue(false));
  }
}

// Both identities are refused at download after an earlier linking installed two certificates; the
// answer reports 0 of 2 and the store ends empty, so the earlier certificates are removed even
// though nothing replaces them.
TEST_F(LinkingEndToEndTest, EveryKeptIdentityFailingInstallsNothingAndRemovesTheEarlierCertificates) {
  // Two kept identities, both refused at download, after an earlier linking.
  ASSERT_TRUE(service_->Configure({{"scenario", "ciudadano"}}));
  ASSERT_TRUE(SignInAndLink(UserType::ciudadano));
  ASSERT_EQ(CertStoreManager::ListInstalledCertificates().size(), 2u);
  // The reconfigured user keeps the token the scenario issues; its two identities differ only in
  // the case of their label, and the answer counts both as kept.
  ASSERT_TRUE(service_->Configure(
      {{"identities", json::array({{{"id", "gone-a"}, {"labels", {"drovi"}}, {"download", "fail"}},
                                   {{"id", "gone-b"}, {"labels", {"DROVI"}}, {"download", "fail"}}})},
       {"users", json::array({{{"token", "scenario-ciudadano"}, {"name", "Ane"}, {"dni", "12345678Z"},
                               {"identities", {"gone-a", "gone-b"}}}})}}));
  const auto reply = SignInAndLink(UserType::ciudadano);
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, (EncodableMap{{"success", false}, {"installed", 0}, {"message", "0 de 2 certificados instalados"}}));
  EXPECT_TRUE(CertStoreManager::ListInstalledCertificates().empty());
}

// invalid_grant follows the login form, so the sign-in completes but the code exchange yields no
// token; there is one answer and none of the five entries is stored.
TEST_F(LinkingEndToEndTest, ASignInWithoutATokenAnswersOnceAndStoresNothing) {
  ASSERT_TRUE(service_->Configure({{"scenario", "ciudadano"}}));
  ASSERT_TRUE(service_->SetModes(json::array({{{"mode", "login_form"}}, {{"mode", "invalid_grant"}}})));
  const auto reply = SignInAndLink(UserType::ciudadano);
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, (EncodableMap{{"success", false}, {"installed", 0},
                                  {"message", "Error de autenticacion. Comprueba tu conexion de red e intentalo de nuevo."}}));
  for (const char* prefix : kProfileEntries) {
    EXPECT_FALSE(SecureStorage::GetToken(prefix + std::string("ciudadano"))) << prefix;
  }
}

// Only the access token's entry refuses writing; the probe store confirms the refusal is in force
// before linking runs.
TEST_F(LinkingEndToEndTest, AnAccessTokenThatCannotBeStoredFailsTheLinkingAndInstallsNothing) {
  ASSERT_TRUE(service_->Configure({{"scenario", "ciudadano"}}));
  ASSERT_TRUE(service_->ClearRecords());
  const RefusedCredentialWrite refused("oauth_access_token_ciudadano");
  ASSERT_TRUE(refused.ok());
  ASSERT_FALSE(SecureStorage::StoreToken("oauth_access_token_ciudadano", "probe")) << "the vault still writes it";
  const auto reply = SignInAndLink(UserType::ciudadano);
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, (EncodableMap{{"success", false}, {"installed", 0},
                                  {"message", "Error guardando el token de acceso. Intentalo de nuevo."}}));
  EXPECT_TRUE(CertStoreManager::ListInstalledCertificates().empty());
  for (const char* prefix : kProfileEntries) {
    EXPECT_FALSE(SecureStorage::GetToken(prefix + std::string("ciudadano"))) << prefix;
  }
  // With the access token unstored, the user information is never requested.
  const auto paths = PathsOf(service_->Records());
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/trustedx-resources/openid/v1/users/me"), 0)
      << "nothing is fetched for a session that cannot sign";
}

// Each case ends without installing: before it runs, another person's certificate and user
// information are stored for the profile, and the case states which of them linking must keep.
TEST_F(LinkingEndToEndTest, OutcomesWithoutInstallationAnswerTheirMessageAndKeepWhatTheyMust) {
  const json citizen = {{"token", "scenario-ciudadano"}, {"name", "Ane"}, {"dni", "12345678Z"}, {"cif", ""},
                        {"identities", {"cit-drovi"}}};
  // Copies the user and overlays the changes, so each case starts from the same citizen.
  auto with = [](json user, const json& changes) {
    user.update(changes);
    return user;
  };
  struct Case {
    const char* what;
    UserType type;
    json user;  // replaces the scenario's user
    json modes;
    std::string message;
    // An empty string means stored with any value, a non-empty string must match exactly, and
    // nullopt means not stored; "[]" is an empty list that was stored.
    std::optional<std::string> stored_identities;  // absent: not stored
    std::vector<std::string> log_lines;
  } const cases[] = {
      {"a user without identities", UserType::ciudadano, with(citizen, {{"identities", json::array()}}),
       json::array(), "No se encontraron identidades", "[]", {"  \xE2\x9D\x8C No sign_identities found"}},
      {"a professional without tax code", UserType::profesional,
       with(citizen, {{"identities", {"cit-professional"}}}), json::array(),
       "No se encontraron certificados profesionales para el CIF del usuario", "", {"    \xE2\x8F\xAD\xEF\xB8\x8F CIF mismatch: B12345678 != , skipping"}},
      {"no user information", UserType::ciudadano, citizen,
       json::array({{{"mode", "respond"}, {"path", "/trustedx-resources/openid/v1/users/me"}, {"status", 500}}}),
       "Error obteniendo informaci\xC3\xB3n de usuario", std::nullopt,
       {"  \xE2\x9D\x8C Failed to get user info", "[TOAST OAUTH] Error obteniendo info de usuario"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string profile(UserTypeName(c.type));
    // The scenario is applied first and its users are then replaced, so the scenario's identities
    // and certificates stay available.
    ASSERT_TRUE(service_->Configure({{"scenario", "ciudadano"}}));
    json user = c.user;
    ASSERT_TRUE(service_->Configure({{"users", json::array({user})}}));
    // Extra modes follow the login form, keeping the sign-in working while a later request
    // misbehaves.
    json modes = json::array({{{"mode", "login_form"}}});
    for (const json& mode : c.modes) modes.push_back(mode);
    ASSERT_TRUE(service_->SetModes(modes));
    // An earlier linking's certificate and user information, of another person.
    const auto configured = service_->Configure(json::object());
    ASSERT_TRUE(configured);
    const auto earlier = CertParser::ParseCertificateFromBase64(
        (*configured)["identities"]["cit-second"]["certificate"].get<std::string>());
    ASSERT_TRUE(earlier);
    std::string thumbprint;
    // Installed under the profile being linked, so it is the earlier linking's certificate that
    // the outcome must leave in place.
    ASSERT_TRUE(CertStoreManager::AddCertificate(*earlier, "cit-second", "", profile, thumbprint));
    linked_thumbprints_.push_back(thumbprint);
    // User information of someone else, left by the earlier linking.
    ASSERT_TRUE(SecureStorage::StoreToken("veltra_user_info_" + profile, R"({"name":"Someone Else"})"));

    const test::LogCursor log;
    const auto reply = SignInAndLink(c.type);
    ASSERT_TRUE(reply);
    // Exactly three keys: no userInfo when nothing is installed.
    EXPECT_EQ(*reply, (EncodableMap{{"success", false}, {"installed", 0}, {"message", c.message}}));
    for (const auto& line : c.log_lines) EXPECT_TRUE(log.Contains(line)) << line << "\n" << log.Text();
    EXPECT_TRUE(SecureStorage::GetToken("oauth_access_token_" + profile)) << "the tokens stay stored";
    const auto identities = SecureStorage::GetToken("veltra_sign_identities_" + profile);
    // For "[]" the stored list must equal it; for "" or nullopt only whether an entry exists is
    // compared.
    if (c.stored_identities && !c.stored_identities->empty()) {
      EXPECT_EQ(identities, c.stored_identities);
    } else {
      EXPECT_EQ(identities.has_value(), c.stored_identities.has_value());
    }
    // The earlier certificate stays; the earlier user information only where none came.
    const auto installed = CertStoreManager::ListInstalledCertificates();
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_EQ(installed[0].thumbprint, thumbprint);
    // The earlier user information survives only when the identities were never stored, which in
    // these cases means the user information request failed.
    EXPECT_EQ(SecureStorage::GetToken("veltra_user_info_" + profile) == R"({"name":"Someone Else"})",
              !c.stored_identities.has_value());
    // Cleared after each case because the fixture only cleans up at the end of the test.
    ForgetEverything();
  }
}

// The token answer lasts 59 seconds and carries no refresh token; the refresh token stored
// beforehand must survive.
TEST_F(LinkingEndToEndTest, ATokenAnswerWithoutRefreshTokenKeepsTheEarlierOneAndAShortLifetimeIsZeroMinutes) {
  ASSERT_TRUE(service_->Configure({{"scenario", "ciudadano"}}));
  ASSERT_TRUE(service_->SetModes(json::array(
      {{{"mode", "login_form"}}, {{"mode", "token_answer"}, {"set", {{"expires_in", 59}}}, {"drop", {"refresh_token"}}}})));
  ASSERT_TRUE(SecureStorage::StoreToken("oauth_refresh_token_ciudadano", "rt-earlier"));
  const test::LogCursor log;
  const std::int64_t before = UnixSecondsNow();
  const auto reply = SignInAndLink(UserType::ciudadano);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->at("success"), EncodableValue(true));
  EXPECT_EQ(SecureStorage::GetToken("oauth_refresh_token_ciudadano"), "rt-earlier");
  const std::int64_t expiry = std::stoll(SecureStorage::GetToken("oauth_token_expiry_ciudadano").value_or("0"));
  // The expiry is 59 seconds after the moment of storing, within before + 59 and the time now +
  // 59.
  EXPECT_GE(expiry, before + 59);
  EXPECT_LE(expiry, UnixSecondsNow() + 59);
  EXPECT_TRUE(log.Contains("  \xE2\x9C\x85 Token stored (expires in 59 seconds)"));
  // The expected log shows 59 seconds as 0 minutes, so the minutes are rounded down.
  EXPECT_TRUE(log.Contains("Token ciudadano (expira en 0 min)"));
  // The issued access token must appear nowhere in the log.
  EXPECT_FALSE(log.Contains(IssuedAccessToken())) << "the token never reaches the log";
}

}  // namespace
}  // namespace kelvaro
