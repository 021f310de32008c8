/*
 * Takes the installer's language value from the current user's registry once. It opens the program
 * key for reading, reads the value through ReadText and converts it to UTF-8. Only when a text was
 * read does it reopen the key with write access and delete the value. A failed delete is printed,
 * but the language is still returned.
 */
#include "i18n/windows_registry_service.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "core/encoding.h"
#include "core/unique_handle.h"

namespace kelvaro::ui {
namespace {

constexpr wchar_t kProgramKey[] = L"Software\\Veltra\\Kelvaro";
constexpr wchar_t kInstallerLanguageValue[] = L"InstallerLanguage";

std::string ErrorText(LSTATUS status) { return "Windows error " + std::to_string(status); }

bool IsTextType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_LINK; }

// The stored characters up to the first zero; the data need not end with one. ERROR_SUCCESS
// with no text for a missing value or one of another type.
LSTATUS ReadText(HKEY key, std::optional<std::wstring>* text) {
  std::vector<BYTE> data;
  DWORD type = REG_NONE;
  DWORD size = 0;
  LSTATUS status = RegQueryValueExW(key, kInstallerLanguageValue, nullptr, &type, nullptr, &size);
  // The value can grow between asking for its size and reading it.
  while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
    if (!IsTextType(type)) return ERROR_SUCCESS;
    data.resize(size);
    // On ERROR_MORE_DATA, size now holds the larger size, and the loop resizes the buffer and
    // reads again.
    status = RegQueryValueExW(key, kInstallerLanguageValue, nullptr, &type, data.data(), &size);
    if (status == ERROR_SUCCESS) {
      if (!IsTextType(type)) return ERROR_SUCCESS;
      // The size is in bytes, so an odd last byte is dropped. "eu" stored with its zero is 6
      // bytes, which makes 3 characters, cut to "eu" at the zero.
      std::wstring value(size / sizeof(wchar_t), L'\0');
      if (!value.empty()) std::memcpy(value.data(), data.data(), value.size() * sizeof(wchar_t));
      if (const auto end = value.find(L'\0'); end != std::wstring::npos) value.resize(end);
      *text = std::move(value);
      return ERROR_SUCCESS;
    }
  }
  // A missing value is not an error: it ends as success with no text, like a value of another
  // type.
  return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

}  // namespace

std::optional<std::string> WindowsRegistryService::GetAndClearInstallerLanguage(const Print& sink) {
  auto print = [&sink](const std::string& line) {
    if (sink) sink(line);
  };
  UniqueRegistryKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kProgramKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
    print("WindowsRegistryService: Registry key not found (normal for non-fresh install)");
    return std::nullopt;
  }
  std::optional<std::wstring> text;
  if (const LSTATUS status = ReadText(key.get(), &text); status != ERROR_SUCCESS) {
    print("WindowsRegistryService: Error reading registry: " + ErrorText(status));
    return std::nullopt;
  }
  std::optional<std::string> language;
  if (text) language = WideToUtf8(*text);
  // A value of another type prints "null" and stops here, so it is never deleted.
  print("WindowsRegistryService: Found installer language: " + language.value_or("null"));
  if (!language) return std::nullopt;

  UniqueRegistryKey writable;
  LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, kProgramKey, 0, KEY_ALL_ACCESS, writable.put());
  if (status == ERROR_SUCCESS) status = RegDeleteValueW(writable.get(), kInstallerLanguageValue);
  if (status == ERROR_SUCCESS) {
    print("WindowsRegistryService: Deleted installer language from registry");
  } else {
    print("WindowsRegistryService: Error deleting registry value: " + ErrorText(status));
  }
  return language;
}

}  // namespace kelvaro::ui
