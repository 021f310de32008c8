/*
 * Reads the Windows product name and build number from the registry, and the running executable's
 * product version from its version resource. The version is split at its first '+' into a version
 * and a build. Any step that fails yields nullopt rather than partial data.
 */
#include "screens/system_info.h"

#include <windows.h>

#include <cwchar>
#include <vector>

#include "core/encoding.h"

namespace kelvaro::ui {
namespace {

std::optional<std::string> ReadCurrentVersionText(const wchar_t* name) {
  wchar_t value[256] = {};
  // The size is in bytes, so the buffer holds 256 wide characters.
  DWORD size = sizeof(value);
  // The 64-bit registry view is read even from a 32-bit process, and only string values are
  // accepted.
  if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", name,
                   RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, value, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return WideToUtf8(value);
}

}  // namespace

std::optional<WindowsProduct> ReadWindowsProduct() {
  auto product = ReadCurrentVersionText(L"ProductName");
  auto build = ReadCurrentVersionText(L"CurrentBuildNumber");
  // Both values are required, so a missing one gives nullopt.
  if (!product || !build) return std::nullopt;
  return WindowsProduct{std::move(*product), std::move(*build)};
}

// "1.2.3+45" gives version "1.2.3" and build "45"; "1.2.3" gives an empty build; "+45" has an
// empty version and gives nullopt.
std::optional<ApplicationVersion> ApplicationVersionOf(const std::string& product_version) {
  const std::size_t plus = product_version.find('+');
  ApplicationVersion version{product_version.substr(0, plus),
                             plus == std::string::npos ? std::string() : product_version.substr(plus + 1)};
  if (version.version.empty()) return std::nullopt;
  return version;
}

std::optional<ApplicationVersion> ReadApplicationVersion() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A length of MAX_PATH means the path was truncated.
  if (length == 0 || length >= MAX_PATH) return std::nullopt;
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  if (size == 0) return std::nullopt;
  std::vector<unsigned char> block(size, 0);
  if (!GetFileVersionInfoW(path, 0, size, block.data())) return std::nullopt;
  struct LanguageCodePage {
    WORD language;
    WORD code_page;
  };
  void* translation = nullptr;
  UINT translation_size = 0;
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &translation, &translation_size) ||
      translation == nullptr || translation_size < sizeof(LanguageCodePage)) {
    return std::nullopt;
  }
  const auto* first = static_cast<const LanguageCodePage*>(translation);
  wchar_t query[64] = {};
  // The pair is written as eight hex digits, so language 0x0409 with code page 0x04b0 gives
  // "040904b0".
  std::swprintf(query, 64, L"\\StringFileInfo\\%04x%04x\\ProductVersion", first->language, first->code_page);
  void* value = nullptr;
  UINT value_length = 0;
  if (!VerQueryValueW(block.data(), query, &value, &value_length) || value == nullptr) return std::nullopt;
  const auto* text = static_cast<const wchar_t*>(value);
  // For a string value the length counts characters, and wcsnlen also stops at the terminator.
  return ApplicationVersionOf(WideToUtf8(std::wstring(text, wcsnlen(text, value_length))));
}

}  // namespace kelvaro::ui
