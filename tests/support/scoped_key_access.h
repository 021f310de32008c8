#pragma once
// A registry key's access list replaced for as long as the guard lives, then put back as it was:
// how tests make a Windows store that Wine keeps in the registry refuse a caller for real.

#include <windows.h>
#include <sddl.h>

#include <vector>

namespace kelvaro::test {

class ScopedKeyAccess {
 public:
  // `sddl`: the access list while the guard lives, e.g. L"D:P" (nobody) or L"D:P(A;;KR;;;WD)" (read only).
  ScopedKeyAccess(HKEY root, const wchar_t* path, const wchar_t* sddl) {
    if (RegCreateKeyExW(root, path, 0, nullptr, 0, READ_CONTROL | WRITE_DAC, nullptr, &key_, nullptr) !=
        ERROR_SUCCESS) {
      key_ = nullptr;
      return;
    }
    DWORD size = 0;
    RegGetKeySecurity(key_, DACL_SECURITY_INFORMATION, nullptr, &size);
    saved_.resize(size);
    if (size == 0 || RegGetKeySecurity(key_, DACL_SECURITY_INFORMATION, saved_.data(), &size) != ERROR_SUCCESS) return;
    PSECURITY_DESCRIPTOR replaced = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &replaced, nullptr)) return;
    ok_ = RegSetKeySecurity(key_, DACL_SECURITY_INFORMATION, replaced) == ERROR_SUCCESS;
    LocalFree(replaced);
  }
  // Put back through the handle opened before the change, which keeps its access.
  ~ScopedKeyAccess() {
    if (ok_) RegSetKeySecurity(key_, DACL_SECURITY_INFORMATION, saved_.data());
    if (key_ != nullptr) RegCloseKey(key_);
  }
  ScopedKeyAccess(const ScopedKeyAccess&) = delete;
  ScopedKeyAccess& operator=(const ScopedKeyAccess&) = delete;

  bool ok() const { return ok_; }

 private:
  HKEY key_ = nullptr;
  std::vector<BYTE> saved_;
  bool ok_ = false;
};

}  // namespace kelvaro::test
