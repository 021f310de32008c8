#include "browser/browser_profile.h"

#include <windows.h>
#include <shlobj.h>

#include <map>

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

}  // namespace

double NowUnixSeconds() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  const ULONGLONG ticks = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return static_cast<double>(ticks - 116444736000000000ULL) / 1e7;
}

std::shared_ptr<BrowserProfile> BrowserProfile::Open(const std::wstring& user_data_folder) {
  static std::map<std::wstring, std::weak_ptr<BrowserProfile>> open_profiles;
  if (user_data_folder.empty()) return nullptr;
  if (auto existing = open_profiles[user_data_folder].lock()) return existing;
  const int created = SHCreateDirectoryExW(nullptr, user_data_folder.c_str(), nullptr);
  if (created != ERROR_SUCCESS && created != ERROR_ALREADY_EXISTS && created != ERROR_FILE_EXISTS) return nullptr;
  auto profile = std::make_shared<BrowserProfile>();
  profile->file_ = user_data_folder + L"\\Cookies";
  profile->jar_ = CookieJar::Deserialize(ReadWholeFile(profile->file_));
  open_profiles[user_data_folder] = profile;
  return profile;
}

void BrowserProfile::Save() const {
  // Written whole to a new file, then put in place, so a crash never leaves half a jar.
  const std::wstring temp = file_ + L".new";
  {
    UniqueFile file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;
    const std::string content = jar_.Serialize();
    DWORD written = 0;
    if (!WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) ||
        written != content.size()) {
      return;
    }
  }
  MoveFileExW(temp.c_str(), file_.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace kelvaro::browser
