#include "browser/browser_profile.h"

#include <windows.h>
#include <dpapi.h>
#include <shlobj.h>

#include <map>
#include <optional>

#include "core/encoding.h"
#include "core/unique_handle.h"

namespace kelvaro::browser {
namespace {

std::string ReadWholeFile(const std::wstring& path) {
  UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return {};
  std::string content;
  char buffer[8192];
  DWORD read = 0;
  while (ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) content.append(buffer, read);
  return content;
}

// The jar holds the identity service's sign-in session, so it is kept sealed to the Windows user:
// another account, or a copy of the file taken elsewhere, cannot read it. Empty when sealing fails.
std::string Protect(const std::string& plain) {
  DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
  DATA_BLOB out{};
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return {};
  const UniqueLocalMemory owner(out.pbData);
  return std::string(reinterpret_cast<const char*>(out.pbData), out.cbData);
}

// Absent for a file that is not sealed for this user (damaged, or written in the clear by an
// earlier version): such a jar is dropped, and the user signs in again.
std::optional<std::string> Unprotect(const std::string& sealed) {
  DATA_BLOB in{static_cast<DWORD>(sealed.size()), reinterpret_cast<BYTE*>(const_cast<char*>(sealed.data()))};
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return std::nullopt;
  }
  const UniqueLocalMemory owner(out.pbData);
  std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
  SecureZeroMemory(out.pbData, out.cbData);
  return plain;
}

}  // namespace

double NowUnixSeconds() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  const ULONGLONG ticks = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return static_cast<double>(ticks - 116444736000000000ULL) / 1e7;
}

std::shared_ptr<BrowserProfile> BrowserProfile::Open(const std::wstring& user_data_folder) {
  // Held until the process ends: the session cookies of one run are the browser's while it runs,
  // also between one sign-in window and the next (a silent renewal).
  static std::map<std::wstring, std::shared_ptr<BrowserProfile>> open_profiles;
  if (user_data_folder.empty()) return nullptr;
  if (auto existing = open_profiles[user_data_folder]) return existing;
  auto profile = Load(user_data_folder);
  if (profile) open_profiles[user_data_folder] = profile;
  return profile;
}

std::shared_ptr<BrowserProfile> BrowserProfile::Load(const std::wstring& user_data_folder) {
  if (user_data_folder.empty()) return nullptr;
  const int created = SHCreateDirectoryExW(nullptr, user_data_folder.c_str(), nullptr);
  if (created != ERROR_SUCCESS && created != ERROR_ALREADY_EXISTS && created != ERROR_FILE_EXISTS) return nullptr;
  auto profile = std::make_shared<BrowserProfile>();
  profile->file_ = user_data_folder + L"\\Cookies";
  const std::string stored = ReadWholeFile(profile->file_);
  if (!stored.empty()) {
    if (const auto plain = Unprotect(stored)) {
      profile->jar_ = CookieJar::Deserialize(*plain).PersistentOnly(NowUnixSeconds());
    }
  }
  return profile;
}

void BrowserProfile::Save() const {
  // Written whole to a new file, then put in place, so a crash never leaves half a jar.
  const std::wstring temp = file_ + L".new";
  const std::string content = Protect(jar_.PersistentOnly(NowUnixSeconds()).Serialize());
  if (content.empty()) return;
  {
    UniqueFile file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;
    DWORD written = 0;
    if (!WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) ||
        written != content.size()) {
      return;
    }
  }
  MoveFileExW(temp.c_str(), file_.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace kelvaro::browser
