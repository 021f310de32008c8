/*
 * Reads the "ProductVersion" string from an executable's version resource and turns it into the
 * version an AppInfo carries. ReadAppInfoFromFile loads the resource, takes its first language and
 * code page, queries that block's ProductVersion and passes it to AppVersionFromProductVersion;
 * every failed step returns the defaults. ReadAppInfo applies this to the running executable, and
 * ProcessAppInfo keeps that result.
 */
#include "host/app_info.h"

#include <windows.h>

#include <cwchar>
#include <vector>

namespace kelvaro {

std::string AppVersionFromProductVersion(std::wstring_view productVersion) {
  // When there is no "+", find gives npos and substr keeps the whole text: "2.3.1+build7" gives
  // "2.3.1", while "+build7" gives an empty text and so "unknown".
  const std::wstring_view kept = productVersion.substr(0, productVersion.find(L'+'));
  if (kept.empty()) return "unknown";
  // A product version is plain ASCII: one character per UTF-16 unit.
  std::string version;
  version.reserve(kept.size());
  for (const wchar_t c : kept) version += static_cast<char>(c);
  return version;
}

AppInfo ReadAppInfoFromFile(const std::wstring& path) {
  AppInfo info;
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return info;
  std::vector<unsigned char> block(size, 0);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return info;

  struct LanguageCodePage {
    WORD language;
    WORD code_page;
  };
  void* translation = nullptr;
  UINT translation_size = 0;
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &translation,
                      &translation_size) ||
      translation == nullptr || translation_size < sizeof(LanguageCodePage)) {
    return info;
  }
  // Only the first language and code page entry is read; any other translations are ignored.
  const auto* first = static_cast<const LanguageCodePage*>(translation);

  wchar_t query[64] = {};
  // Each WORD prints as four lowercase hex digits, so language 0x0409 with code page 0x04b0 makes
  // the block name "040904b0".
  std::swprintf(query, 64, L"\\StringFileInfo\\%04x%04x\\ProductVersion", first->language,
                first->code_page);
  void* value = nullptr;
  UINT value_length = 0;
  if (!VerQueryValueW(block.data(), query, &value, &value_length) || value == nullptr) {
    return info;
  }
  // The length counts characters with the terminating zero; never read past it.
  const auto* text = static_cast<const wchar_t*>(value);
  info.version = AppVersionFromProductVersion(std::wstring_view(text, wcsnlen(text, value_length)));
  return info;
}

AppInfo ReadAppInfo() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A cut path could name another file: read nothing then.
  if (length == 0 || length >= MAX_PATH) return AppInfo{};
  return ReadAppInfoFromFile(std::wstring(path, length));
}

const AppInfo& ProcessAppInfo() {
  static const AppInfo info = ReadAppInfo();
  return info;
}

}  // namespace kelvaro
