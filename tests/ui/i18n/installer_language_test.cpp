// The installer's language hand-over against the prefix's real registry. The tests remove and
// write HKCU "Software\Veltra\Kelvaro" and put back what it held.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "core/unique_handle.h"
#include "i18n/windows_registry_service.h"

namespace kelvaro::ui {
namespace {

// The key and value the installer writes under HKEY_CURRENT_USER and the service reads.
constexpr wchar_t kProgramKey[] = L"Software\\Veltra\\Kelvaro";
constexpr wchar_t kValue[] = L"InstallerLanguage";
// The exact lines the service prints; the tests compare whole lines, so any change in wording must
// change these too.
constexpr char kNotFound[] = "WindowsRegistryService: Registry key not found (normal for non-fresh install)";
constexpr char kDeleted[] = "WindowsRegistryService: Deleted installer language from registry";

// A value that is absent or not text shows as Found("null").
std::string Found(const std::string& what) { return "WindowsRegistryService: Found installer language: " + what; }

struct StoredValue {
  // Type and raw bytes of the value; the defaulted == compares both, so a read-back must match
  // byte for byte.
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
  bool operator==(const StoredValue&) const = default;
};

StoredValue Text(DWORD type, const std::wstring& text, bool with_terminator = true) {
  const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
  // UTF-16 bytes, with the terminating zero unless told otherwise: L"eu" gives (2 + 1) × 2 = 6
  // bytes, or 4 without it.
  return {type, std::vector<BYTE>(bytes, bytes + (text.size() + (with_terminator ? 1 : 0)) * sizeof(wchar_t))};
}

UniqueRegistryKey OpenProgramKey(REGSAM access) {
  UniqueRegistryKey key;
  // When the key is missing the open fails and the returned key stays empty, which callers test as
  // false.
  RegOpenKeyExW(HKEY_CURRENT_USER, kProgramKey, 0, access, key.put());
  return key;
}

std::optional<StoredValue> ReadStored() {
  UniqueRegistryKey key = OpenProgramKey(KEY_READ);
  if (!key) return std::nullopt;
  StoredValue value;
  DWORD size = 0;
  // First query with no buffer gets only the size; nullopt when the key or the value is missing.
  if (RegQueryValueExW(key.get(), kValue, nullptr, &value.type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
  value.data.resize(size);
  if (RegQueryValueExW(key.get(), kValue, nullptr, &value.type, value.data.data(), &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // Shrinks to the size the second query actually wrote.
  value.data.resize(size);
  return value;
}

// Moves the program's key aside for the test and brings it back afterwards, so the window
// geometry and whatever else the prefix keeps there survive.
class InstallerLanguageTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps two test runs from sharing one saved copy.
    saved_name_ = std::wstring(kProgramKey) + L"-saved-" + std::to_wstring(GetCurrentProcessId());
    if (UniqueRegistryKey key = OpenProgramKey(KEY_READ)) {
      HKEY saved = nullptr;
      ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, saved_name_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                &saved, nullptr),
                ERROR_SUCCESS);
      UniqueRegistryKey saved_key(saved);
      // The whole tree is copied, values and subkeys, before the original is removed.
      ASSERT_EQ(RegCopyTreeW(key.get(), nullptr, saved_key.get()), ERROR_SUCCESS);
      had_key_ = true;
    }
    // Every test starts without the program key.
    RemoveProgramKey();
  }

  void TearDown() override {
    // Whatever a case created is removed before the saved tree is copied back.
    RemoveProgramKey();
    if (!had_key_) return;
    UniqueRegistryKey saved = OpenSaved();
    HKEY restored = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, kProgramKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &restored, nullptr);
    UniqueRegistryKey restored_key(restored);
    EXPECT_EQ(RegCopyTreeW(saved.get(), nullptr, restored_key.get()), ERROR_SUCCESS);
    // The saved copy is removed only after the copy back.
    RegDeleteTreeW(HKEY_CURRENT_USER, saved_name_.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, saved_name_.c_str());
  }

  UniqueRegistryKey OpenSaved() const {
    UniqueRegistryKey key;
    RegOpenKeyExW(HKEY_CURRENT_USER, saved_name_.c_str(), 0, KEY_READ, key.put());
    return key;
  }

  static void RemoveProgramKey() {
    // Tree deletion removes the subkeys and values, then the key itself goes; errors are ignored
    // so a missing key is fine.
    RegDeleteTreeW(HKEY_CURRENT_USER, kProgramKey);
    RegDeleteKeyW(HKEY_CURRENT_USER, kProgramKey);
  }

  // The key with the value, or without it when `value` is empty.
  static void CreateProgramKey(const std::optional<StoredValue>& value) {
    HKEY created = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kProgramKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created,
                              nullptr),
              ERROR_SUCCESS);
    UniqueRegistryKey key(created);
    // With no value the key exists but is empty, the "no value" case.
    if (value) {
      ASSERT_EQ(RegSetValueExW(key.get(), kValue, 0, value->type, value->data.data(),
                               static_cast<DWORD>(value->data.size())),
                ERROR_SUCCESS);
    }
  }

  static std::optional<std::string> Take(std::vector<std::string>* lines) {
    // Collects every line the service prints into lines, in order.
    return WindowsRegistryService::GetAndClearInstallerLanguage(
        [lines](const std::string& line) { lines->push_back(line); });
  }

  std::wstring saved_name_;
  bool had_key_ = false;
};

TEST_F(InstallerLanguageTest, ValueIsTakenOnceAndDeletedOnlyWhenItWasRead) {
  const DWORD one = 1;
  // A REG_DWORD holding 1, a value that is not text and must not be taken.
  const StoredValue dword{REG_DWORD, {reinterpret_cast<const BYTE*>(&one), reinterpret_cast<const BYTE*>(&one + 1)}};
  struct Case {
    const char* name;
    bool key;
    std::optional<StoredValue> stored;
    std::optional<std::string> language;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"no key", false, std::nullopt, std::nullopt, {kNotFound}},
      {"no value", true, std::nullopt, std::nullopt, {Found("null")}},
      {"a number", true, dword, std::nullopt, {Found("null")}},
      {"text eu", true, Text(REG_SZ, L"eu"), "eu", {Found("eu"), kDeleted}},
      {"text without its terminating zero", true, Text(REG_SZ, L"es", false), "es", {Found("es"), kDeleted}},
      {"expandable text", true, Text(REG_EXPAND_SZ, L"eu"), "eu", {Found("eu"), kDeleted}},
      // Taken as it stands: whatever is not "eu" is shown in Spanish later on.
      {"other text", true, Text(REG_SZ, L"français"), "français", {Found("français"), kDeleted}},
      {"empty text", true, Text(REG_SZ, L""), "", {Found(""), kDeleted}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case begins without the key, whatever the previous case left.
    RemoveProgramKey();
    if (c.key) CreateProgramKey(c.stored);

    std::vector<std::string> lines;
    EXPECT_EQ(Take(&lines), c.language);
    EXPECT_EQ(lines, c.lines);
    // When a language was read, only the value is removed and the key stays.
    if (c.language) {
      EXPECT_EQ(ReadStored(), std::nullopt) << "the value read is gone";
      EXPECT_TRUE(OpenProgramKey(KEY_READ)) << "only the value goes, not the key";
    } else {
      // When nothing was read, the stored value is left exactly as it was written.
      EXPECT_EQ(ReadStored(), c.stored) << "nothing read, nothing deleted";
    }

    // A second start finds nothing to take over.
    lines.clear();
    // Once taken, the value is gone, so a second call finds the key without it.
    if (c.language) {
      EXPECT_EQ(Take(&lines), std::nullopt);
      EXPECT_EQ(lines, std::vector<std::string>{Found("null")});
    }
  }
}

}  // namespace
}  // namespace kelvaro::ui
