#pragma once
// Direct access to the prefix's credential vault for the storage tests: what an outside reader
// of the vault sees, without going through SecureStorage.

#include <windows.h>
#include <wincred.h>

#include <optional>
#include <string>
#include <vector>

#include "core/encoding.h"

namespace kelvaro::test {

struct VaultEntry {
  std::wstring target;
  std::wstring user_name;
  std::wstring comment;
  DWORD persist = 0;
  DWORD flags = 0;
  DWORD attribute_count = 0;
  Bytes blob;
};

// Every generic credential whose target name begins with `prefix`, and the entry of one target
// (nothing when there is none). A vault that cannot be listed or read fails the calling test
// with a message of its own, so that what was not read never passes for no entry.
std::vector<VaultEntry> VaultEntriesWithPrefix(const std::wstring& prefix);
std::optional<VaultEntry> ReadVaultEntry(const std::wstring& target);
bool WriteVaultEntry(const std::wstring& target, const Bytes& blob);
bool DeleteVaultEntry(const std::wstring& target);

// An entry the vault finds corrupt while the guard lives, for real: under Wine each generic
// credential is a registry key ("Generic: " + target below HKCU\Software\Wine\Credential
// Manager), and a "Type" value of the wrong kind makes CredReadW of the target fail with
// ERROR_REGISTRY_CORRUPT (1015). The value is put back as it was, so the entry reads again.
class ScopedCorruptVaultEntry {
 public:
  explicit ScopedCorruptVaultEntry(const std::wstring& target);
  ~ScopedCorruptVaultEntry();
  ScopedCorruptVaultEntry(const ScopedCorruptVaultEntry&) = delete;
  ScopedCorruptVaultEntry& operator=(const ScopedCorruptVaultEntry&) = delete;

  bool ok() const { return ok_; }

 private:
  std::wstring path_;
  DWORD type_ = 0;
  std::vector<BYTE> saved_;
  bool ok_ = false;
};

// A key of the calling test's own: parallel test processes never share one.
std::string OwnKey(const std::string& suffix = "");

}  // namespace kelvaro::test
