// Writes values under HKLM "SOFTWARE\Veltra\Kelvaro\Settings": runs under the
// service_settings lock.
#include "core/settings.h"

#include <gtest/gtest.h>

#include <string>

#include "core/encoding.h"
#include "core/settings_lookup.h"
#include "registry_test_util.h"

namespace kelvaro {
namespace {

// This path is relative to HKLM, and the helpers open it in the 64-bit view.
constexpr wchar_t kSettingsKey[] = L"SOFTWARE\\Veltra\\Kelvaro\\Settings";

TEST(Settings, RegistryValueFirstThenTheBuildValueThenEmpty) {
  // A setting of the test's own, with a build value: the registry decides only with a
  // non-empty REG_SZ value.
  const std::wstring name = L"KelvaroTestSetting" + std::to_wstring(GetCurrentProcessId());
  // The UTF-8 form is the name the lookup table is keyed by.
  const std::string narrow = WideToUtf8(name);
  // The setting is the second entry, so the lookup has to match by name rather than take the first
  // row.
  const BuildSetting table[] = {{"Other", "other value"}, {narrow, "build value"}};
  // This is created before any write, so the machine's own value, or its absence, comes back when
  // the test ends.
  test::SavedMachineValue saved(kSettingsKey, name);

  // The "long text" row has no text of its own because its 3000-character value and its expected
  // result are built inside the loop.
  const struct {
    const char* what;
    const wchar_t* text;  // nullptr: no value
    DWORD type;
    std::string expected;
  } cases[] = {
      {"no value", nullptr, REG_SZ, "build value"},
      {"REG_SZ", L"registry.example", REG_SZ, "registry.example"},
      {"non-ASCII text", L"h\u00f3st-\u20ac", REG_SZ, "h\xC3\xB3st-\xE2\x82\xAC"},
      {"long text", nullptr, REG_SZ, ""},  // filled in below
      {"empty REG_SZ", L"", REG_SZ, "build value"},
      {"REG_EXPAND_SZ", L"expand.example", REG_EXPAND_SZ, "build value"},
      {"REG_MULTI_SZ", L"multi.example\0", REG_MULTI_SZ, "build value"},
  };
  // Every case either writes the value or deletes it, so no case depends on what the one before it
  // left.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string expected = c.expected;
    if (std::string(c.what) == "long text") {
      const std::wstring long_text(3000, L'h');
      // With the terminator this stores 3001 units, which is 6002 bytes.
      ASSERT_TRUE(test::WriteMachineText(kSettingsKey, name, long_text));
      expected = std::string(3000, 'h');
    } else if (c.text) {
      ASSERT_TRUE(test::WriteMachineText(kSettingsKey, name, c.text, c.type));
    } else {
      test::DeleteMachineValue(kSettingsKey, name);
    }
    EXPECT_EQ(LookupSetting(table, narrow), expected);
  }
  // A value stored without its terminating zero still reads as the whole text.
  ASSERT_TRUE(test::WriteMachineText(kSettingsKey, name, L"unterminated", REG_SZ, false));
  EXPECT_EQ(LookupSetting(table, narrow), "unterminated");

  // With the registry value gone, GetSetting below can only draw on the build's own values, which
  // do not include this test's name.
  test::DeleteMachineValue(kSettingsKey, name);
  EXPECT_EQ(LookupSetting(table, "NotASetting"), "");
  EXPECT_EQ(LookupSetting(table, ""), "");
  EXPECT_EQ(GetSetting(narrow), "") << "a name the build does not know has no build value";
}

TEST(Settings, ServiceHostSettingsAreReadFromTheRegistry) {
  // Each guard lives for one pass of the loop, so every host value is restored before the next
  // name is written.
  for (const std::string_view name : {kCitizenHostProd, kCitizenHostDev, kProfessionalHostProd, kProfessionalHostDev}) {
    SCOPED_TRACE(std::string(name));
    const std::wstring wide = Utf8ToWide(name);
    test::SavedMachineValue saved(kSettingsKey, wide);
    const std::string host = "host-" + std::string(name) + ".example";
    ASSERT_TRUE(test::WriteMachineText(kSettingsKey, wide, Utf8ToWide(host)));
    EXPECT_EQ(GetSetting(name), host);
  }
  // These literals are the registry value names that the constants must spell.
  EXPECT_EQ(kCitizenHostProd, "CitizenHostProd");
  EXPECT_EQ(kCitizenHostDev, "CitizenHostDev");
  EXPECT_EQ(kProfessionalHostProd, "ProfessionalHostProd");
  EXPECT_EQ(kProfessionalHostDev, "ProfessionalHostDev");
}

}  // namespace
}  // namespace kelvaro
