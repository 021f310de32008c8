// The environment lookup writes the catalogue key "veltra_environment" and the HKLM
// "Environment" value: runs under the profile_credentials and service_settings locks.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/secure_storage.h"
#include "registry_test_util.h"
#include "support/debug_output_capture.h"

namespace kelvaro {
namespace {

// Key under HKLM whose Environment value is the first source that GetEnvironment consults.
constexpr wchar_t kKelvaroKey[] = L"SOFTWARE\\Veltra\\Kelvaro";
// The exact error line expected whenever neither source yields a usable value.
constexpr char kNotConfigured[] =
    "[ERROR] SecureStorage::GetEnvironment - ENVIRONMENT_NOT_CONFIGURED (no HKLM key, no Credential Manager entry - "
    "reinstall or open the app once)";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct Registry {
  const wchar_t* text;  // nullptr: no value
  DWORD type;
};

struct Case {
  const char* name;
  Registry registry;
  const char* credential;  // nullptr: no entry
  // std::nullopt when the lookup must fail.
  std::optional<std::string> expected;
  // A line that must appear somewhere in the captured log.
  std::string expected_line;
  // Whether the log must warn that the HKLM value was rejected.
  bool warns;
};

class EnvironmentTest : public ::testing::Test {
 protected:
  // The current credential is saved so TearDown can put it back, or delete the entry when there
  // was none.
  void SetUp() override { saved_credential_ = SecureStorage::GetToken("veltra_environment"); }
  void TearDown() override {
    if (saved_credential_) {
      SecureStorage::StoreToken("veltra_environment", *saved_credential_);
    } else {
      SecureStorage::DeleteToken("veltra_environment");
    }
  }
  test::SavedMachineValue saved_value_{kKelvaroKey, L"Environment"};
  std::optional<std::string> saved_credential_;
};

TEST_F(EnvironmentTest, RegistryValueFirstThenTheCredential) {
  const std::string from_hklm = "[INFO] SecureStorage::GetEnvironment - resolved from HKLM: ";
  const std::string from_vault = "[INFO] SecureStorage::GetEnvironment - resolved from Credential Manager: ";
  // Per the table, the registry value is taken only as REG_SZ, in lower case and under 15
  // characters; a 15-character value and REG_EXPAND_SZ are dropped without a warning, while "PROD"
  // and a 14-character value warn; a vault value of "test" counts as no environment.
  const Case cases[] = {
      {"registry wins without reading the credential", {L"prod", REG_SZ}, "desa", "prod", from_hklm + "prod", false},
      {"registry desa, no credential", {L"desa", REG_SZ}, nullptr, "desa", from_hklm + "desa", false},
      {"case matters in the registry", {L"PROD", REG_SZ}, "desa", "desa", from_vault + "desa", true},
      {"14 characters fit the buffer", {L"prodprodprodpr", REG_SZ}, "prod", "prod", from_vault + "prod", true},
      {"15 characters do not fit", {L"prodprodprodpro", REG_SZ}, "desa", "desa", from_vault + "desa", false},
      {"REG_EXPAND_SZ is ignored", {L"prod", REG_EXPAND_SZ}, "desa", "desa", from_vault + "desa", false},
      {"no registry value", {nullptr, REG_SZ}, "prod", "prod", from_vault + "prod", false},
      {"credential of another value", {nullptr, REG_SZ}, "test", std::nullopt, kNotConfigured, false},
      {"neither source", {nullptr, REG_SZ}, nullptr, std::nullopt, kNotConfigured, false},
      {"invalid registry value, no credential", {L"PROD", REG_SZ}, nullptr, std::nullopt, kNotConfigured, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both sources are set on every case, so no case inherits the previous one's registry value or
    // credential.
    if (c.registry.text) {
      ASSERT_TRUE(test::WriteMachineText(kKelvaroKey, L"Environment", c.registry.text, c.registry.type));
    } else {
      test::DeleteMachineValue(kKelvaroKey, L"Environment");
    }
    if (c.credential) {
      ASSERT_TRUE(SecureStorage::StoreToken("veltra_environment", c.credential));
    } else {
      ASSERT_TRUE(SecureStorage::DeleteToken("veltra_environment"));
    }
    // The capture starts after the setup writes, so the GetToken line checked below can only come
    // from GetEnvironment itself.
    test::DebugOutputCapture capture;
    EXPECT_EQ(SecureStorage::GetEnvironment(), c.expected);
    const std::string log = capture.All();
    EXPECT_TRUE(Contains(log, c.expected_line)) << log;
    EXPECT_EQ(Contains(log, "[WARNING] SecureStorage::GetEnvironment - HKLM value invalid: '"), c.warns) << log;
    if (c.warns) {
      // Narrowing each wide character to one byte is correct only because the test values are
      // ASCII.
      const std::string narrowed(c.registry.text, c.registry.text + wcslen(c.registry.text));
      EXPECT_TRUE(Contains(log, "HKLM value invalid: '" + narrowed + "'\n")) << log;
    }
    const bool read_credential = Contains(log, "SecureStorage::GetToken - Retrieving token for key: veltra_environment");
    // The credential must be read exactly when the registry did not resolve the environment.
    EXPECT_EQ(read_credential, !Contains(log, from_hklm)) << log;
  }
}

}  // namespace
}  // namespace kelvaro
