/*
 * Reads the running executable's product version from its version resource and the current user's
 * SID from the process token. Each falls back to "unknown" or an empty string when any call fails.
 */
#include "host/process_identity.h"

#include <windows.h>
#include <sddl.h>

#include <cwchar>
#include <vector>

#include "core/encoding.h"
#include "core/unique_handle.h"

namespace kelvaro {

std::string ProductVersion() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A length of MAX_PATH means the path was cut short, so it is not used.
  if (length == 0 || length >= MAX_PATH) return "unknown";
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  if (size == 0) return "unknown";
  std::vector<BYTE> info(size);
  if (!GetFileVersionInfoW(path, 0, size, info.data())) return "unknown";

  struct Translation {
    WORD language;
    WORD code_page;
  };
  Translation* translations = nullptr;
  UINT translations_size = 0;
  if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                      &translations_size) ||
      translations_size < sizeof(Translation)) {
    return "unknown";
  }
  // The first language and code-page pair names the string block; for example, 0x0409 and 0x04b0
  // give "040904b0".
  wchar_t query[64];
  std::swprintf(query, 64, L"\\StringFileInfo\\%04x%04x\\ProductVersion", translations[0].language,
                translations[0].code_page);
  wchar_t* value = nullptr;
  UINT value_length = 0;
  if (!VerQueryValueW(info.data(), query, reinterpret_cast<void**>(&value), &value_length) || value == nullptr ||
      value_length == 0) {
    return "unknown";
  }
  // value_length may count a terminator, so wcsnlen stops at the first null inside it.
  std::string version = WideToUtf8(std::wstring_view(value, wcsnlen(value, value_length)));
  if (version.size() > 63) version.resize(63);
  return version.empty() ? "unknown" : version;
}

std::wstring CurrentUserSidString() {
  UniqueKernelHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return {};
  DWORD size = 0;
  // This first call, with no buffer, only learns the size the buffer needs.
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<BYTE> buffer(size);
  if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return {};
  // Frees the SID text when the function returns, after the return value has been built from it.
  UniqueLocalMemory owner(text);
  return text;
}

}  // namespace kelvaro
