#include "scoped_prefix_state.h"

#include <windows.h>

#include <vector>

#include "core/encoding.h"
#include "core/secure_storage.h"
#include "core/unique_handle.h"

namespace kelvaro::test {
namespace {

constexpr wchar_t kSettingsKey[] = L"SOFTWARE\\Veltra\\Kelvaro\\Settings";

std::optional<std::string> ReadSetting(const std::string& name) {
  UniqueRegistryKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                    key.put()) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  const std::wstring value_name = Utf8ToWide(name);
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(key.get(), value_name.c_str(), nullptr, &type, nullptr, &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ) {
    return std::nullopt;
  }
  std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
  if (RegQueryValueExW(key.get(), value_name.c_str(), nullptr, &type,
                       reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return WideToUtf8(text.data());
}

}  // namespace

bool ScopedSetting::Write(const std::string& name, const std::optional<std::string>& value) {
  UniqueRegistryKey key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0,
                      KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, key.put(),
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const std::wstring value_name = Utf8ToWide(name);
  if (!value) {
    const LSTATUS status = RegDeleteValueW(key.get(), value_name.c_str());
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
  }
  const std::wstring text = Utf8ToWide(*value);
  return RegSetValueExW(key.get(), value_name.c_str(), 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

ScopedSetting::ScopedSetting(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)), saved_(ReadSetting(name_)) {
  Write(name_, value);
}

ScopedSetting::~ScopedSetting() { Write(name_, saved_); }

bool ScopedCredential::Write(const std::string& key, const std::optional<std::string>& value) {
  return value ? SecureStorage::StoreToken(key, *value) : SecureStorage::DeleteToken(key);
}

ScopedCredential::ScopedCredential(std::string key, const std::optional<std::string>& value)
    : key_(std::move(key)), saved_(SecureStorage::GetToken(key_)) {
  Write(key_, value);
}

ScopedCredential::~ScopedCredential() { Write(key_, saved_); }

}  // namespace kelvaro::test
