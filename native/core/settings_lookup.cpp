#include "core/settings_lookup.h"

#include <windows.h>

#include <vector>

#include "core/encoding.h"
#include "core/unique_handle.h"

namespace kelvaro {
namespace {

// The REG_SZ value of the name under the installation's Settings key, or empty.
std::string ReadRegistrySetting(std::string_view name) {
  UniqueRegistryKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Veltra\\Kelvaro\\Settings", 0,
                    KEY_QUERY_VALUE | KEY_WOW64_64KEY, key.put()) != ERROR_SUCCESS) {
    return {};
  }
  const std::wstring value_name = Utf8ToWide(name);
  // RegGetValueW terminates the text itself; RRF_NOEXPAND keeps it from expanding and accepting
  // a REG_EXPAND_SZ value. The loop covers a value that grows between the size query and the read.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD size = 0;
    LSTATUS status = RegGetValueW(key.get(), nullptr, value_name.c_str(), RRF_RT_REG_SZ | RRF_NOEXPAND, nullptr, nullptr, &size);
    if (status != ERROR_SUCCESS) return {};
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    status = RegGetValueW(key.get(), nullptr, value_name.c_str(), RRF_RT_REG_SZ | RRF_NOEXPAND, nullptr, buffer.data(), &size);
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) return {};
    return WideToUtf8(std::wstring_view(buffer.data()));
  }
  return {};
}

}  // namespace

std::string LookupSetting(std::span<const BuildSetting> build_values, std::string_view name) {
  if (name.empty()) return {};
  std::string value = ReadRegistrySetting(name);
  if (!value.empty()) return value;
  for (const BuildSetting& setting : build_values) {
    if (setting.name == name) return std::string(setting.value);
  }
  return {};
}

}  // namespace kelvaro
