// The main window in this process with the tests' user-interface module: shown only at the
// first frame, both channels and the tray plug-in registered, the start-up clean-up, the OAuth
// client chosen by profile and environment (as the loopback token endpoint receives it), closing
// that only hides, and destruction that clears the session, whatever the engine's hook answers.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/cert_parser.h"
#include "core/cert_store_manager.h"
#include "core/secure_storage.h"
#include "engine/engine_project.h"
#include "host/authenticator_handler.h"
#include "host/host_window.h"
#include "host/native_bridge_handler.h"
#include "host/session_cleanup.h"
#include "host/window_geometry.h"
#include "program_fixture.h"
#include "scoped_prefix_state.h"
#include "support/cert_store_view.h"
#include "support/log_lines.h"
#include "support/loopback_service.h"
#include "support/message_pump.h"
#include "support/scoped_key_access.h"
#include "support/test_certificates.h"
#include "vault_test_util.h"
#include "tray/tray_plugin.h"

namespace kelvaro {
namespace {

using engine::EncodableMap;
using nlohmann::json;
using test::LogCursor;
using test::ModuleControl;
using test::ScopedCredential;
using test::ScopedSetting;

constexpr const char* kTokenKeys[] = {"oauth_access_token_ciudadano",   "oauth_refresh_token_ciudadano",
                                      "oauth_token_expiry_ciudadano",   "oauth_access_token_profesional",
                                      "oauth_refresh_token_profesional", "oauth_token_expiry_profesional"};

std::string Kind(const EncodableMap& answer) {
  auto it = answer.find("kind");
  return it != answer.end() && it->second.As<std::string>() ? *it->second.As<std::string>() : "";
}

// Log messages in order, for "this before that".
size_t Position(const std::vector<std::string>& messages, const std::string& text) {
  for (size_t i = 0; i < messages.size(); ++i) {
    if (messages[i].find(text) != std::string::npos) return i;
  }
  return std::string::npos;
}

std::string Install(const char* name, const char* user_type) {
  auto info = CertParser::ParseCertificateFromDER(test::TestCertificateDer(name));
  EXPECT_TRUE(info.has_value()) << name;
  std::string thumbprint;
  if (info) {
    EXPECT_TRUE(CertStoreManager::AddCertificate(*info, std::string("identity-") + name, "", user_type, thumbprint));
  }
  return thumbprint;
}

class HostWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoveAllVeltraCertificates();
    DeleteBothProfilesTokens();
  }
  void TearDown() override {
    host_.reset();
    RemoveAllVeltraCertificates();
    DeleteBothProfilesTokens();
  }

  void CreateHost() {
    host_ = std::make_unique<HostWindow>(engine::EngineProject(test::TestModuleDataFolder(), {}));
    ASSERT_TRUE(host_->Create(kMainWindowTitle, 10, 10, 550, 680));
    host_->SetQuitOnDestroy(true);
    control_ = std::make_unique<ModuleControl>(host_->view_controller()->engine()->messenger());
  }
  bool WaitShown() {
    return test::PumpMessagesUntil([this] { return IsWindowVisible(host_->GetHandle()) != FALSE; });
  }
  json Probe(const std::vector<std::string>& thumbprints) { return test::ProbeCertStore(thumbprints); }

  test::ScopedWindowGeometry geometry_;
  std::unique_ptr<HostWindow> host_;
  std::unique_ptr<ModuleControl> control_;
};

TEST_F(HostWindowTest, StaysHiddenUntilTheFirstFrameAndThenAnswersOnBothChannelsAndTheTray) {
  CreateHost();
  EXPECT_FALSE(IsWindowVisible(host_->GetHandle()));  // nothing drawn yet
  ASSERT_TRUE(WaitShown());
  EXPECT_GE(control_->Frames(), 1);
  RECT area{};
  GetClientRect(host_->GetHandle(), &area);
  HWND content = GetWindow(host_->GetHandle(), GW_CHILD);
  ASSERT_NE(content, nullptr);
  RECT content_area{};
  GetClientRect(content, &content_area);
  EXPECT_EQ(content_area.right, area.right);
  EXPECT_EQ(content_area.bottom, area.bottom);

  for (const char* channel : {kNativeBridgeChannel, kAuthenticatorChannel, tray::kTrayChannel}) {
    SCOPED_TRACE(channel);
    EXPECT_EQ(Kind(control_->Relay(channel, "noSuchOperation")), "not implemented");
  }
}

TEST_F(HostWindowTest, AWindowLeftMaximisedIsVisibleAtOnceAndStaysMaximisedThroughTheFirstFrame) {
  geometry_.SetDword(L"", L"Maximized", 1);
  CreateHost();
  EXPECT_TRUE(IsWindowVisible(host_->GetHandle()));
  EXPECT_TRUE(IsZoomed(host_->GetHandle()));
  ASSERT_TRUE(test::PumpMessagesUntil([&] { return control_->Frames() >= 1; }));
  host_->view_controller()->ForceRedraw();
  ASSERT_TRUE(test::PumpMessagesUntil([&] { return control_->Frames() >= 2; }));
  EXPECT_TRUE(IsZoomed(host_->GetHandle()));
  EXPECT_EQ(geometry_.GetDword(L"", L"Maximized"), 1u);
}

// Own certificates without any stored access token (no entry, or an empty one) are removed
// before the channels exist (their mappings stay); one non-empty access token of either profile
// keeps them.
TEST_F(HostWindowTest, StartUpCleanUpRemovesCertificatesOnlyWithoutAnAccessToken) {
  struct Case {
    const char* citizen_token;  // "" stores an entry with an empty value
    const char* professional_token;
    bool removed;
  };
  for (const Case& c : {Case{nullptr, nullptr, true}, Case{"", nullptr, true}, Case{"at-c", nullptr, false},
                        Case{nullptr, "at-p", false}}) {
    SCOPED_TRACE(std::string(c.citizen_token ? c.citizen_token : "-") + "/" +
                 (c.professional_token ? c.professional_token : "-"));
    const std::string thumbprint = Install("program_a", "ciudadano");
    if (c.citizen_token) {
      // An empty value is one StoreToken refuses to write: the vault's own call writes it.
      ASSERT_TRUE(test::WriteVaultEntry(SecureStorage::BuildTargetName("oauth_access_token_ciudadano"),
                                        Bytes(c.citizen_token, c.citizen_token + strlen(c.citizen_token))));
    }
    if (c.professional_token) {
      ASSERT_TRUE(SecureStorage::StoreToken("oauth_access_token_profesional", c.professional_token));
    }
    LogCursor log;
    CreateHost();
    const auto messages = log.Messages();
    const size_t cleanup = Position(messages, "Startup cleanup: found 1 orphaned certs with no active session - removing");
    const json store = Probe({thumbprint});
    const bool still_there = !store["own"].empty();
    if (c.removed) {
      ASSERT_NE(cleanup, std::string::npos) << log.Text();
      EXPECT_LT(cleanup, Position(messages, "Native bridge MethodChannel registered"));
      EXPECT_FALSE(still_there);
      EXPECT_FALSE(store[thumbprint]["sign_identity_mapping"].is_null()) << "the mappings stay";
    } else {
      EXPECT_EQ(cleanup, std::string::npos);
      EXPECT_TRUE(still_there);
    }
    host_.reset();
    RemoveAllVeltraCertificates();
    DeleteBothProfilesTokens();
  }
}

// An orphaned certificate the store lists but keeps (its certificates' key read-only): the start-up
// clean-up says which stayed, with the Windows error, and the certificate is still installed.
TEST_F(HostWindowTest, StartUpCleanUpSaysWhichCertificateTheStoreKept) {
  const std::string thumbprint = Install("program_a", "ciudadano");
  LogCursor log;
  {
    const test::ScopedKeyAccess read_only(HKEY_CURRENT_USER, L"Software\\Microsoft\\SystemCertificates\\MY\\Certificates",
                                          L"D:P(A;;KR;;;WD)");
    ASSERT_TRUE(read_only.ok());
    CreateHost();
  }
  EXPECT_TRUE(log.Contains("[ERROR] Startup cleanup - 1 certificates stayed in the store: " + thumbprint + " (error 5)\r\n"))
      << log.Text();
  EXPECT_EQ(Probe({thumbprint})["own"], json::array({thumbprint}));
  host_.reset();
  RemoveAllVeltraCertificates();
}

// A read of the access tokens that fails is no absent token: the certificates stay, and the log
// says why. The vault refuses for real (an access list that grants nothing on the registry key
// Wine keeps it under), or the citizen's entry is there but cannot be read back (a stored value
// the vault finds corrupt, or one that is not a valid continuation manifest); the professional
// has no entry.
TEST_F(HostWindowTest, StartUpCleanUpKeepsCertificatesWhenTheTokensCannotBeRead) {
  const std::wstring citizen_entry =
      L"Software\\Wine\\Credential Manager\\Generic: " + SecureStorage::BuildTargetName("oauth_access_token_ciudadano");
  const struct {
    const char* what;
    std::function<void()> prepare;
    bool refusing_vault;
    std::string reason;
  } cases[] = {
      {"the vault refuses", [] {}, true, "[ERROR] SecureStorage::RetrieveCredential - CredRead failed with error: 1312"},
      {"a corrupt entry",
       [&] {
         ASSERT_TRUE(SecureStorage::StoreToken("oauth_access_token_ciudadano", "at-c"));
         ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, citizen_entry.c_str(), L"Type", REG_SZ, L"x", 4), ERROR_SUCCESS);
       },
       false, "[ERROR] SecureStorage::RetrieveCredential - CredRead failed with error: 1015"},
      {"a malformed continuation manifest",
       [] {
         const Bytes manifest_marker_only = {0xFF, 'K', 'V', 'P', 'I', 'E', 'C', 'E'};
         ASSERT_TRUE(test::WriteVaultEntry(SecureStorage::BuildTargetName("oauth_access_token_ciudadano"),
                                           manifest_marker_only));
       },
       false, "[ERROR] SecureStorage::RetrieveCredential - Stored entry is not a valid continuation manifest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string thumbprint = Install("program_a", "ciudadano");
    c.prepare();
    LogCursor log;
    {
      std::optional<test::ScopedKeyAccess> refusing;
      if (c.refusing_vault) {
        refusing.emplace(HKEY_CURRENT_USER, L"Software\\Wine\\Credential Manager", L"D:P");
        ASSERT_TRUE(refusing->ok());
      }
      CreateHost();
    }
    EXPECT_TRUE(log.Contains(c.reason + "\r\n")) << log.Text();
    EXPECT_TRUE(log.Contains("[WARNING] Startup cleanup: found 1 certs but a stored access token could not be read - "
                             "keeping them\r\n"))
        << log.Text();
    EXPECT_FALSE(log.Contains("orphaned certs"));
    EXPECT_EQ(Probe({thumbprint})["own"], json::array({thumbprint}));
    host_.reset();
    RemoveAllVeltraCertificates();
    DeleteBothProfilesTokens();
  }
}

// The token endpoint sees the client id of the profile chosen by "oauth_profile" and the secret
// chosen by "veltra_environment" (production only for exactly "prod"); the secret never reaches
// the log.
TEST_F(HostWindowTest, ClientCredentialsFollowTheStoredProfileAndEnvironment) {
  constexpr char kAddress[] = "127.0.15.1";
  ScopedSetting citizen_dev{"CitizenHostDev", kAddress};
  ScopedSetting citizen_prod{"CitizenHostProd", kAddress};
  ScopedSetting legacy_id{"OAuthClientIdLegacy", "legtest"};
  ScopedSetting legacy_dev{"OAuthClientSecretLegacyDev", "legacy_dev_001"};
  ScopedSetting legacy_prod{"OAuthClientSecretLegacyProd", "legacy_prod_00000001"};
  ScopedSetting qmx_id{"OAuthClientIdQmx2026", "qmxtest"};
  ScopedSetting qmx_dev{"OAuthClientSecretQmx2026Dev", "qmx_dev_01"};
  ScopedSetting qmx_prod{"OAuthClientSecretQmx2026Prod", "qmx_prod_2"};
  test::LoopbackService development({.kind = "identity", .address = kAddress, .port = 8082});
  test::LoopbackService production({.kind = "identity", .address = kAddress, .port = 443});
  ASSERT_TRUE(development.Ready());
  ASSERT_TRUE(production.Ready());

  struct Case {
    std::optional<std::string> profile;
    std::optional<std::string> environment;
    const char* client_id;
    const char* secret;
    bool production;
    const char* secret_line;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, "qmxtest", "qmx_dev_01", false, "Using DEVELOPMENT OAuth client_secret"},
      {std::nullopt, "prod", "qmxtest", "qmx_prod_2", true, "Using PRODUCTION OAuth client_secret"},
      {std::nullopt, "PROD", "qmxtest", "qmx_dev_01", false, "Using DEVELOPMENT OAuth client_secret"},
      {"legacy", "desa", "legtest", "legacy_dev_001", false, "Using DEVELOPMENT OAuth client_secret"},
      {"legacy", "prod", "legtest", "legacy_prod_00000001", true, "Using PRODUCTION OAuth client_secret"},
      {"Legacy", std::nullopt, "qmxtest", "qmx_dev_01", false, "Using DEVELOPMENT OAuth client_secret"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile.value_or("-") + "/" + c.environment.value_or("-"));
    ScopedCredential profile{"oauth_profile", c.profile};
    ScopedCredential environment{"veltra_environment", c.environment};
    test::LoopbackService& service = c.production ? production : development;
    ASSERT_TRUE(service.ClearRecords());
    LogCursor log;
    CreateHost();
    EXPECT_TRUE(log.Contains(std::string("OAuth profile: ") + (c.client_id == std::string("legtest") ? "legacy" : "qmx2026")));
    EXPECT_TRUE(log.Contains(c.secret_line));
    host_->oauth_manager()->ExchangeCode("program-test-code", "kelvaro-test://cb", UserType::ciudadano);
    bool seen = false;
    for (const auto& record : service.Records()) {
      const std::string body = record.value("body", "");
      if (body.find("grant_type=authorization_code") == std::string::npos) continue;
      seen = true;
      EXPECT_NE(body.find(std::string("client_id=") + c.client_id + "&client_secret=" + c.secret), std::string::npos)
          << body;
    }
    EXPECT_TRUE(seen) << "no token request at the " << (c.production ? "production" : "development") << " service";
    EXPECT_FALSE(log.Contains(c.secret));
    host_.reset();
  }
}

// Closing hides and clears nothing; destroying the window clears the certificates, their
// mappings and both profiles' tokens and ends the message loop. A plug-in that answers these
// messages at the engine's hook changes none of it.
class HostWindowMessagesTest : public HostWindowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(HostWindowMessagesTest, CloseHidesDestroyClearsTheSession) {
  const std::string citizen = Install("program_a", "ciudadano");
  const std::string professional = Install("program_b", "profesional");
  for (const char* key : kTokenKeys) ASSERT_TRUE(SecureStorage::StoreToken(key, std::string("value-") + key));
  CreateHost();
  ASSERT_TRUE(WaitShown());
  if (GetParam()) {
    host_->view_controller()->engine()->GetRegistrarForPlugin("answers_everything")->RegisterTopLevelWindowProcDelegate(
        {WM_CLOSE, WM_DESTROY, WM_OAUTH_COMPLETE},
        [](HWND, UINT, WPARAM, LPARAM) -> std::optional<LRESULT> { return 0; });
  }
  HWND window = host_->GetHandle();

  LogCursor log;
  EXPECT_EQ(SendMessageW(window, WM_CLOSE, 0, 0), 0);
  EXPECT_TRUE(IsWindow(window));
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_TRUE(log.Contains("WM_CLOSE received - hiding window instead of closing"));
  json store = Probe({citizen, professional});
  EXPECT_EQ(store["own"].size(), 2u);
  for (const char* key : kTokenKeys) EXPECT_TRUE(SecureStorage::GetToken(key).has_value()) << key;

  SendMessageW(window, WM_OAUTH_COMPLETE, 0, 0);
  EXPECT_TRUE(log.Contains("Received WM_OAUTH_COMPLETE on main thread"));

  ASSERT_TRUE(DestroyWindow(window));
  const auto messages = log.Messages();
  const size_t start = Position(messages, "WM_DESTROY received - clearing OAuth session and certificates");
  ASSERT_NE(start, std::string::npos) << log.Text();
  EXPECT_GT(Position(messages, "OAuth tokens and certificates cleared on app close"), start);
  store = Probe({citizen, professional});
  EXPECT_TRUE(store["own"].empty());
  for (const auto& tp : {citizen, professional}) {
    EXPECT_TRUE(store[tp]["sign_identity_mapping"].is_null()) << tp;
    EXPECT_TRUE(store[tp]["user_type_mapping"].is_null()) << tp;
  }
  for (const char* key : kTokenKeys) EXPECT_FALSE(SecureStorage::GetToken(key).has_value()) << key;
  EXPECT_EQ(host_->view_controller(), nullptr) << "the engine ends with the window";
  MSG quit{};
  EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the message loop ends";
}

// The clearing at destruction tries every step when one fails and logs what stayed behind, with
// the personal store or the vault refusing for real (an access list that grants nothing, or only
// reading, on the registry key Wine keeps it under).
TEST_F(HostWindowTest, DestructionLogsWhatItCouldNotClear) {
  const struct {
    const char* what;
    const wchar_t* key;
    const wchar_t* access;
    std::string left;
    bool certificates_stay;
  } cases[] = {
      {"the store refuses", L"Software\\Microsoft\\SystemCertificates\\MY", L"D:P",
       "Some certificates or their thumbprint mappings could not be removed", true},
      // It lists its certificates but keeps them: the one that stayed keeps its mappings.
      {"the store keeps its certificates", L"Software\\Microsoft\\SystemCertificates\\MY\\Certificates",
       L"D:P(A;;KR;;;WD)", "Some certificates or their thumbprint mappings could not be removed", true},
      {"the vault refuses", L"Software\\Wine\\Credential Manager", L"D:P(A;;KR;;;WD)",
       "Some certificates or their thumbprint mappings could not be removed; Some OAuth tokens could not be removed "
       "from the credential store",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string citizen = Install("program_a", "ciudadano");
    for (const char* key : kTokenKeys) ASSERT_TRUE(SecureStorage::StoreToken(key, std::string("value-") + key));
    CreateHost();
    ASSERT_TRUE(WaitShown());
    LogCursor log;
    {
      const test::ScopedKeyAccess refusing(HKEY_CURRENT_USER, c.key, c.access);
      ASSERT_TRUE(refusing.ok());
      ASSERT_TRUE(DestroyWindow(host_->GetHandle()));
    }
    EXPECT_TRUE(log.Contains("[ERROR] Clearing on app close left something behind: " + c.left + "\r\n")) << log.Text();
    EXPECT_FALSE(log.Contains("OAuth tokens and certificates cleared on app close"));
    // The other steps were made all the same.
    const json store = Probe({citizen});
    EXPECT_EQ(store["own"].size(), c.certificates_stay ? 1u : 0u);
    if (c.certificates_stay) EXPECT_EQ(store[citizen]["user_type_mapping"], "ciudadano") << store.dump();
    for (const char* key : kTokenKeys) EXPECT_EQ(SecureStorage::GetToken(key).has_value(), !c.certificates_stay) << key;
    MSG quit{};
    PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    control_.reset();
    host_.reset();
    RemoveAllVeltraCertificates();
    DeleteBothProfilesTokens();
  }
}

INSTANTIATE_TEST_SUITE_P(EngineHook, HostWindowMessagesTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "PluginAnswersThem" : "NoPluginHook"; });

}  // namespace
}  // namespace kelvaro
