// The native bridge channel's immediate operations through the real channel and codec: the
// argument errors of the text setters, the title a person sees, the language stored, the
// provider's status rows against the real registry, and the client credentials of the
// installation.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "channel_harness.h"
#include "core/secure_storage.h"
#include "engine/encodable_value.h"
#include "host/ksp_status.h"
#include "host/native_bridge_handler.h"
#include "host/oauth_client_credentials.h"
#include "scoped_prefix_state.h"
#include "support/log_lines.h"
#include "test_host.h"

namespace kelvaro {
namespace {

using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodResponse;

// The registration of the provider is read from these keys under HKEY_LOCAL_MACHINE; the status
// test deletes both to start with no registration and creates only the first one.
constexpr wchar_t kListKey[] = L"SOFTWARE\\Microsoft\\Cryptography\\CNG\\KeyStorageProviders\\Veltra KSP";
constexpr wchar_t kProviderKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Cryptography\\Providers\\Veltra KSP";

// An error answer must carry the expected code and message and no details at all.
void ExpectError(const MethodResponse& response, const std::string& code, const std::string& message) {
  ASSERT_TRUE(response.IsError());
  EXPECT_EQ(response.code, code);
  EXPECT_EQ(response.message, message);
  EXPECT_TRUE(response.details.IsNull());
}

// The ASSERTs stop the check before As<bool> is dereferenced on an answer that is not a bool; a
// failed success check prints the code and message.
void ExpectTrue(const MethodResponse& response) {
  ASSERT_TRUE(response.IsSuccess()) << response.code << " " << response.message;
  ASSERT_TRUE(response.value.Is<bool>());
  EXPECT_TRUE(*response.value.As<bool>());
}

// Members are built in declaration order, so host_ exists before the handler for the bridge
// harness is made from it; each test gets a fresh host and channel.
class NativeBridgeOperationsTest : public ::testing::Test {
 protected:
  test::TestHost host_;
  test::ChannelHarness bridge_{kNativeBridgeChannel, MakeNativeBridgeHandler(host_)};
};

// The cases show the checking order: a non-map argument (null, a string, a list) fails first; then
// a missing key (a differently named key counts as missing); then a value of the wrong type. The
// texts differ per method, for instance the quoted, lower-case 'environment'.
TEST_F(NativeBridgeOperationsTest, TextSettersCheckTheirArgumentsInOrder) {
  struct Case {
    const char* method;
    EncodableValue argument;
    const char* code;
    const char* message;
  } const cases[] = {
      {"setWindowTitle", {}, "INVALID_ARGS", "Arguments must be a map"},
      {"setWindowTitle", "Kelvaro", "INVALID_ARGS", "Arguments must be a map"},
      {"setWindowTitle", EncodableMap{{"name", "Kelvaro"}}, "MISSING_ARG", "Missing title argument"},
      {"setWindowTitle", EncodableMap{{"title", 7}}, "INVALID_TYPE", "Title must be a string"},
      {"setLocale", {}, "INVALID_ARGS", "Arguments must be a map"},
      {"setLocale", EncodableMap{{"lang", "eu"}}, "MISSING_ARG", "Missing locale argument"},
      {"setLocale", EncodableMap{{"locale", true}}, "INVALID_TYPE", "Locale must be a string"},
      {"setEnvironment", EncodableValue(EncodableList{}), "INVALID_ARGS", "Arguments must be a map"},
      {"setEnvironment", EncodableMap{{"env", "desa"}}, "MISSING_ARG", "Missing 'environment' argument"},
      {"setEnvironment", EncodableMap{{"environment", std::int64_t{1}}}, "INVALID_TYPE",
       "environment must be a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + std::string(" ") + c.message);
    ExpectError(bridge_.Call(c.method, c.argument), c.code, c.message);
  }
}

TEST_F(NativeBridgeOperationsTest, TheTitleIsWhatTheWindowShowsAndTheNoticeOnlyLogs) {
  const test::LogCursor log;
  // Basque title with a non-ASCII letter, to see the UTF-8 to UTF-16 conversion.
  const std::string title = "Kelvarua \xC3\xB1";
  // The extra key is ignored; only "title" is read.
  ExpectTrue(bridge_.Call("setWindowTitle", EncodableMap{{"title", title}, {"extra", 1}}));
  wchar_t text[64] = {};
  // The window text is read back from the host's real main window into a zeroed 64-character
  // buffer.
  GetWindowTextW(host_.MainWindowHandle(), text, 64);
  EXPECT_STREQ(text, L"Kelvarua \u00F1");
  // The log carries the title as the UTF-8 text that was sent.
  EXPECT_TRUE(log.Contains("Window title changed to: " + title));

  // Whatever is sent, even nothing.
  ExpectTrue(bridge_.Call("showSessionExpiredToast", 12));
  EXPECT_TRUE(log.Contains("Session expired (toast suppressed to avoid duplicate tray icon)"));
}

TEST_F(NativeBridgeOperationsTest, LocaleIsStoredAndAnEmptyOneWritesNothing) {
  // The locale entry starts absent for the duration of this test.
  test::ScopedCredential saved("app_locale", std::nullopt);
  ExpectTrue(bridge_.Call("setLocale", EncodableMap{{"locale", "eu"}}));
  EXPECT_EQ(SecureStorage::GetToken("app_locale"), "eu");
  // An empty locale still answers true but leaves the stored "eu" in place.
  ExpectTrue(bridge_.Call("setLocale", EncodableMap{{"locale", ""}}));
  EXPECT_EQ(SecureStorage::GetToken("app_locale"), "eu");
}

// The three rows of the provider's status. The registration is the real registry's; the open
// that Wine's CNG would grant for any name is replaced only for the row where it fails.
TEST_F(NativeBridgeOperationsTest, ProviderStatusRows) {
  // Deletes both keys with everything under them; the results are ignored, so it also runs when
  // the keys are already absent.
  auto clear = [] {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kListKey);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kListKey);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kProviderKey);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kProviderKey);
  };
  // Clearing first makes the first row independent of what earlier runs left in the registry.
  clear();
  channels::MethodDispatcher failing("Method called: ");
  // A dispatcher holding only the status operation, whose open function always returns
  // NTE_PROV_DLL_NOT_FOUND.
  AddKspStatusOperation(failing, [] { return static_cast<SECURITY_STATUS>(NTE_PROV_DLL_NOT_FOUND); });
  test::ChannelHarness failing_channel(kNativeBridgeChannel, std::move(failing));

  const EncodableMap not_installed{
      {"registered", false}, {"status", "not_installed"}, {"functional", false},
      {"message", "El certificado digital no esta instalado. Por favor, reinstale la aplicacion."}};
  const EncodableMap ready{{"registered", true}, {"status", "ready"}, {"functional", true},
                           {"message", "El sistema esta listo para usar certificados digitales."}};
  EncodableMap warned = ready;
  // Registered but failing still reports ready and functional; the failure code is only added, as
  // a 32-bit integer, under "ncrypt_warning".
  warned["ncrypt_warning"] = static_cast<std::int32_t>(NTE_PROV_DLL_NOT_FOUND);

  {
    const test::LogCursor log;
    // With no registration the failing open is never reached, so the answer is not_installed, as
    // the log assertion below confirms.
    const auto answer = failing_channel.Call("checkKspStatus");
    ASSERT_TRUE(answer.IsSuccess());
    EXPECT_EQ(answer.value, EncodableValue(not_installed));
    EXPECT_TRUE(log.Contains("KSP not registered in HKLM"));
    EXPECT_FALSE(log.Contains("NCryptOpenStorageProvider")) << "no open is tried without a registration";
  }
  HKEY key = nullptr;
  // Only the list key is created, and empty; its presence alone is what turns the next rows into
  // registered ones.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kListKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  {
    const test::LogCursor log;
    // The regular bridge with its real open; the extra argument is ignored.
    const auto answer = bridge_.Call("checkKspStatus", EncodableMap{{"ignored", 1}});
    ASSERT_TRUE(answer.IsSuccess());
    EXPECT_EQ(answer.value, EncodableValue(ready));
    EXPECT_TRUE(log.Contains("KSP is fully functional"));
  }
  {
    const test::LogCursor log;
    const auto answer = failing_channel.Call("checkKspStatus");
    ASSERT_TRUE(answer.IsSuccess());
    EXPECT_EQ(answer.value, EncodableValue(warned));
    // The code is logged as eight upper-case hex digits with a 0x prefix.
    EXPECT_TRUE(log.Contains("KSP registered but NCryptOpenStorageProvider failed: 0x8009001E"
                             " - this should not happen with BCrypt API registration"));
  }
  // Clearing again so later tests find no registration.
  clear();
}

TEST_F(NativeBridgeOperationsTest, ClientCredentialsFollowTheInstallationsProfile) {
  // Both profiles get an id and two secrets of their own, so every expected field identifies which
  // profile was chosen.
  test::ScopedSetting legacy_id("OAuthClientIdLegacy", "legacy1");
  test::ScopedSetting legacy_dev("OAuthClientSecretLegacyDev", "legacy_dev_sec");
  test::ScopedSetting legacy_prod("OAuthClientSecretLegacyProd", "legacy_prod_secret1");
  test::ScopedSetting qmx_id("OAuthClientIdQmx2026", "qmx2026");
  test::ScopedSetting qmx_dev("OAuthClientSecretQmx2026Dev", "qmx_dev_01");
  test::ScopedSetting qmx_prod("OAuthClientSecretQmx2026Prod", "qmx_prod_1");
  const OAuthClientCredentials legacy{"legacy1", "legacy_dev_sec", "legacy_prod_secret1"};
  const OAuthClientCredentials qmx{"qmx2026", "qmx_dev_01", "qmx_prod_1"};
  // Only the exact text "legacy" selects the legacy credentials; no entry, "Legacy", "qmx2026" and
  // any other value all give the qmx2026 ones.
  const std::pair<std::optional<std::string>, const OAuthClientCredentials*> cases[] = {
      {std::nullopt, &qmx}, {"legacy", &legacy}, {"Legacy", &qmx}, {"qmx2026", &qmx}, {"other", &qmx}};
  for (const auto& [profile, expected] : cases) {
    SCOPED_TRACE(profile.value_or("(none)"));
    // The stored profile is set per case and reset when the iteration ends.
    test::ScopedCredential stored("oauth_profile", profile);
    const test::LogCursor log;
    const OAuthClientCredentials got = LoadOAuthClientCredentials();
    EXPECT_EQ(got.client_id, expected->client_id);
    EXPECT_EQ(got.client_secret_dev, expected->client_secret_dev);
    EXPECT_EQ(got.client_secret_prod, expected->client_secret_prod);
    EXPECT_TRUE(log.Contains("OAuth profile: " + std::string(expected == &legacy ? "legacy" : "qmx2026")));
    // The dev secret of the chosen profile must not appear in any line logged during the load.
    EXPECT_FALSE(log.Contains(expected->client_secret_dev)) << "secrets never reach the log";
  }
}

}  // namespace
}  // namespace kelvaro
