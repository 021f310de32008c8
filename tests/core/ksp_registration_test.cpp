/*
 * These tests check Veltra KSP registration against the real registry. The HKCU path writes only
 * the per-user CNG list entry, while the HKLM path writes both the provider definition under
 * Control\Cryptography\Providers and the machine list entry. Unregistering removes only the
 * provider tree. The helpers read raw values and compare their exact type and bytes, and the tests
 * also check the expected log lines from a debug output capture. The fixture clears all three keys
 * before and after every test, so no test sees another's registration.
 */
#include "core/ksp_registration.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/unique_handle.h"
#include "support/debug_output_capture.h"

namespace kelvaro {
namespace {

using test::DebugOutputCapture;

constexpr wchar_t kProviderKey[] =
    L"SYSTEM\\CurrentControlSet\\Control\\Cryptography\\Providers\\Veltra KSP";
constexpr wchar_t kListKey[] =
    L"SOFTWARE\\Microsoft\\Cryptography\\CNG\\KeyStorageProviders\\Veltra KSP";
constexpr wchar_t kImagePath[] = L"C:\\Windows\\System32\\veltra_ksp.dll";

struct RegValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
  bool present = false;
};

// Reads in two calls: the first gets the size and the second fills the buffer. `present` is set
// only when the key opens and both queries succeed; otherwise the caller gets `present` false, and
// `type` may still hold what the first query reported.
RegValue ReadValue(HKEY root, const std::wstring& path, const wchar_t* name) {
  RegValue value;
  UniqueRegistryKey key;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return value;
  DWORD size = 0;
  if (RegQueryValueExW(key.get(), name, nullptr, &value.type, nullptr, &size) != ERROR_SUCCESS)
    return value;
  value.data.resize(size);
  if (RegQueryValueExW(key.get(), name, nullptr, &value.type, value.data.data(), &size) !=
      ERROR_SUCCESS)
    return value;
  // The second query writes the number of bytes it actually returned back into `size`, so the
  // buffer is trimmed to that.
  value.data.resize(size);
  value.present = true;
  return value;
}

// The exact bytes of a REG_SZ with its terminating zero.
std::vector<BYTE> TextBytes(const std::wstring& text) {
  const auto* p = reinterpret_cast<const BYTE*>(text.c_str());
  // For example, "ab" gives (2 + 1) * 2 = 6 bytes: two UTF-16 characters and the zero.
  return std::vector<BYTE>(p, p + (text.size() + 1) * sizeof(wchar_t));
}

void ExpectText(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& text) {
  const RegValue v = ReadValue(root, path, name);
  ASSERT_TRUE(v.present) << "missing value " << name;
  EXPECT_EQ(v.type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(v.data, TextBytes(text));
}

void ExpectDword(const std::wstring& path, const wchar_t* name, DWORD expected) {
  const RegValue v = ReadValue(HKEY_LOCAL_MACHINE, path, name);
  ASSERT_TRUE(v.present) << "missing value " << name;
  EXPECT_EQ(v.type, static_cast<DWORD>(REG_DWORD));
  // The size is checked before the memcpy so that a shorter value cannot be read past its end.
  ASSERT_EQ(v.data.size(), sizeof(DWORD));
  DWORD actual = 0;
  memcpy(&actual, v.data.data(), sizeof actual);
  EXPECT_EQ(actual, expected);
}

bool KeyExists(HKEY root, const wchar_t* path) {
  UniqueRegistryKey key;
  return RegOpenKeyExW(root, path, 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

bool Logged(const DebugOutputCapture& capture, const std::string& text) {
  return capture.All().find(text) != std::string::npos;
}

// Every test starts and ends with no registration at all in the prefix.
class KspRegistrationTest : public ::testing::Test {
 protected:
  // RegDeleteTreeW leaves the emptied key itself behind, so RegDeleteKeyW follows to remove it.
  // Results are ignored so that keys that are already absent do not fail the clean-up.
  static void Clear() {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kProviderKey);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kProviderKey);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kListKey);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kListKey);
    RegDeleteTreeW(HKEY_CURRENT_USER, kListKey);
    RegDeleteKeyW(HKEY_CURRENT_USER, kListKey);
  }
  void SetUp() override {
    Clear();
    // If Clear could not remove the provider key, for example without write access to HKLM, the
    // test stops here instead of checking stale data.
    ASSERT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kProviderKey));
  }
  void TearDown() override { Clear(); }
};

TEST_F(KspRegistrationTest, UserRegistrationWritesOnlyTheUserListEntry) {
  EXPECT_FALSE(IsVeltraKspRegisteredHKCU());
  DebugOutputCapture capture;
  ASSERT_TRUE(RegisterVeltraKspHKCU());
  EXPECT_TRUE(IsVeltraKspRegisteredHKCU());
  // Registering machine-wide and per-user are independent: the HKCU call must not touch either
  // HKLM key.
  EXPECT_FALSE(IsVeltraKspRegisteredHKLM());
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kProviderKey));
  ExpectText(HKEY_CURRENT_USER, kListKey, L"Image", kImagePath);
  EXPECT_TRUE(Logged(capture, "[INFO] RegisterVeltraKspHKCU: Starting HKCU registration...\n"));
  EXPECT_TRUE(Logged(capture, "[INFO] RegisterVeltraKspHKCU: KSP registered in HKCU (CNG) successfully!\n"));
}

TEST_F(KspRegistrationTest, MachineRegistrationWritesTheProviderDefinitionTwiceAlike) {
  // A second round registers over the existing keys and must succeed and leave identical values.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // A new capture each round means every expected log line must be written again on the repeat.
    DebugOutputCapture capture;
    ASSERT_TRUE(RegisterVeltraKspHKLM());
    EXPECT_TRUE(IsVeltraKspRegisteredHKLM());
    EXPECT_FALSE(IsVeltraKspRegisteredHKCU());

    const std::wstring um = std::wstring(kProviderKey) + L"\\UM";
    const std::wstring iface = um + L"\\00010001";
    ExpectText(HKEY_LOCAL_MACHINE, um, L"Image", L"veltra_ksp.dll");
    ExpectText(HKEY_LOCAL_MACHINE, iface, L"Image", kImagePath);
    ExpectDword(iface, L"Type", 1);
    ExpectDword(iface, L"Flags", 1);
    const RegValue functions = ReadValue(HKEY_LOCAL_MACHINE, iface, L"Functions");
    ASSERT_TRUE(functions.present);
    EXPECT_EQ(functions.type, static_cast<DWORD>(REG_MULTI_SZ));
    // One string and the list's closing zero: 26 bytes.
    EXPECT_EQ(functions.data, TextBytes(std::wstring(L"KEY_STORAGE\0", 12)));
    EXPECT_EQ(functions.data.size(), 26u);
    ExpectText(HKEY_LOCAL_MACHINE, kListKey, L"Image", kImagePath);

    const std::string all = capture.All();
    for (const char* line : {"[INFO] RegisterVeltraKspHKLM: Starting HKLM registration (requires admin)...\n",
                             "[INFO] RegisterVeltraKsp: Starting registration...\n",
                             "[INFO] RegisterVeltraKsp: Provider key created\n",
                             "[INFO] RegisterVeltraKsp: UM key configured\n",
                             "[INFO] RegisterVeltraKsp: KSP registered successfully!\n",
                             "[INFO] RegisterVeltraKspHKLM: KSP registered in HKLM (CNG) successfully!\n"}) {
      EXPECT_NE(all.find(line), std::string::npos) << line;
    }
  }
}

TEST_F(KspRegistrationTest, UnregisterDeletesOnlyTheProviderDefinition) {
  ASSERT_TRUE(RegisterVeltraKspHKLM());
  ASSERT_TRUE(RegisterVeltraKspHKCU());
  DebugOutputCapture capture;
  EXPECT_TRUE(UnregisterVeltraKsp());
  EXPECT_TRUE(Logged(capture, "[INFO] UnregisterVeltraKsp: KSP unregistered successfully!\n"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kProviderKey));
  // The list entries stay, so the machine-wide test still answers true.
  EXPECT_TRUE(IsVeltraKspRegisteredHKLM());
  EXPECT_TRUE(IsVeltraKspRegisteredHKCU());

  // Only output from the second unregister is checked after this.
  capture.Clear();
  // With the provider tree already gone, deletion fails and the logged code is
  // ERROR_FILE_NOT_FOUND, formatted as a decimal number.
  EXPECT_FALSE(UnregisterVeltraKsp());
  EXPECT_TRUE(Logged(capture, "[ERROR] UnregisterVeltraKsp: Failed to delete provider tree: " +
                                  std::to_string(ERROR_FILE_NOT_FOUND) + "\n"));
}

}  // namespace
}  // namespace kelvaro
