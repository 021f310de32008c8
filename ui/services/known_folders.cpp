/*
 * Resolves the user's shell known folders and reads environment variables, answering empty or
 * nullopt instead of throwing.
 */
#include "services/known_folders.h"

#include <windows.h>
#include <shlobj.h>

namespace kelvaro::ui {
namespace {

std::filesystem::path KnownFolder(const KNOWNFOLDERID& id) {
  PWSTR path = nullptr;
  std::filesystem::path folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path != nullptr) folder = path;
  // The buffer is freed whatever the call returned; freeing null does nothing.
  CoTaskMemFree(path);
  return folder;
}

}  // namespace

std::filesystem::path DocumentsFolder() { return KnownFolder(FOLDERID_Documents); }

std::filesystem::path ApplicationSupportFolder() {
  const std::filesystem::path roaming = KnownFolder(FOLDERID_RoamingAppData);
  if (roaming.empty()) return {};
  return roaming / L"Veltra" / L"Kelvaro";
}

std::optional<std::wstring> EnvironmentValue(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  // The probe returns the size including the terminator. A zero with an error other than not-found
  // gives an empty string.
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::wstring();
  }
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
  // The second call returns the length without the terminator, for example 5 then 4 for a
  // four-character value.
  value.resize(length);
  return value;
}

}  // namespace kelvaro::ui
