// SecureStorage::GetEnvironment: the installer's machine-wide value first, the user's
// credential second. Part of the read side, so the sign bridge resolves it in any process.
#include <windows.h>

#include <string>

#include "core/logger.h"
#include "core/secure_storage.h"
#include "core/unique_handle.h"

namespace kelvaro {
namespace {

bool IsKnownEnvironment(const std::string& value) { return value == "prod" || value == "desa"; }

// The registry value as narrow text, or nothing when the key or a REG_SZ value that fits the
// buffer is missing (all silently: the credential decides then).
std::optional<std::string> ReadRegistryEnvironment() {
  UniqueRegistryKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Veltra\\Kelvaro", 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                    key.put()) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // Room for 15 characters: the capacity given is one unit short of the buffer, so the text is
  // always terminated, even when the stored data has no terminating zero.
  wchar_t buffer[16] = {};
  DWORD type = 0;
  DWORD size = 30;
  const LSTATUS status =
      RegQueryValueExW(key.get(), L"Environment", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  key.reset();
  if (status != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
  std::string value;
  for (const wchar_t* p = buffer; *p != L'\0'; ++p) value += static_cast<char>(*p & 0xFF);
  return value;
}

}  // namespace

std::optional<std::string> SecureStorage::GetEnvironment() {
  if (const auto value = ReadRegistryEnvironment()) {
    if (IsKnownEnvironment(*value)) {
      Logger::Info("SecureStorage::GetEnvironment - resolved from HKLM: " + *value);
      return value;
    }
    Logger::Warning("SecureStorage::GetEnvironment - HKLM value invalid: '" + *value + "'");
  }
  ReadFailure failure;
  const auto stored = GetToken("veltra_environment", failure);
  if (failure.failed) {
    // Told apart from an installation that never stored one: the entry may well be there.
    Logger::Error("SecureStorage::GetEnvironment - the credential veltra_environment could not be read (error " +
                  std::to_string(failure.error) + ")");
  }
  if (stored && IsKnownEnvironment(*stored)) {
    Logger::Info("SecureStorage::GetEnvironment - resolved from Credential Manager: " + *stored);
    return stored;
  }
  Logger::Error(
      "SecureStorage::GetEnvironment - ENVIRONMENT_NOT_CONFIGURED (no HKLM key, no Credential Manager entry - "
      "reinstall or open the app once)");
  return std::nullopt;
}

}  // namespace kelvaro
