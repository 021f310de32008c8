#pragma once
// Makes writes of one credential of the store fail for real, for the tests of a failed store.
// Wine keeps each generic credential under its own registry key below
// HKCU\Software\Wine\Credential Manager ("Generic: " + target); a key there whose access list
// denies writing makes CredWriteW of that one target fail, as a vault that refuses a write does
// on Windows. The key goes again when the guard does.

#include <windows.h>
#include <sddl.h>

#include <string>

#include "core/secure_storage.h"

namespace kelvaro::test {

class CredentialWriteBlock {
 public:
  explicit CredentialWriteBlock(const std::string& key)
      : path_(L"Software\\Wine\\Credential Manager\\Generic: " + SecureStorage::BuildTargetName(key)) {
    SecureStorage::DeleteToken(key);
    HKEY created = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created,
                        nullptr) != ERROR_SUCCESS) {
      return;
    }
    blocked_ = SetAccess(created, L"D:(D;;KA;;;WD)(A;;KR;;;WD)");
    RegCloseKey(created);
  }
  ~CredentialWriteBlock() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, WRITE_DAC, &key) == ERROR_SUCCESS) {
      SetAccess(key, L"D:(A;;KA;;;WD)");
      RegCloseKey(key);
    }
    RegDeleteKeyW(HKEY_CURRENT_USER, path_.c_str());
  }
  CredentialWriteBlock(const CredentialWriteBlock&) = delete;
  CredentialWriteBlock& operator=(const CredentialWriteBlock&) = delete;

  bool blocked() const { return blocked_; }

 private:
  static bool SetAccess(HKEY key, const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr)) {
      return false;
    }
    const bool set = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor) == ERROR_SUCCESS;
    LocalFree(descriptor);
    return set;
  }

  std::wstring path_;
  bool blocked_ = false;
};

}  // namespace kelvaro::test
