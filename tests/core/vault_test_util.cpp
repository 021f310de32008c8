/*
 * Reads and writes generic credentials directly through the Windows credential API, so that
 * storage tests can see what an outside reader of the vault sees. Listing and reading copy each
 * credential into a VaultEntry before the API's buffer is freed. A "not found" answer counts as no
 * entry, while any other error fails the calling test. ScopedCorruptVaultEntry overwrites an
 * entry's registry "Type" value for its lifetime and restores it in its destructor. OwnKey builds
 * per-test, per-process key names.
 */
#include "vault_test_util.h"

#include <gtest/gtest.h>

namespace kelvaro::test {
namespace {

// Null name, user or comment pointers become empty strings. The blob bytes are copied, so the
// entry stays valid after CredFree releases the source.
VaultEntry ToEntry(const CREDENTIALW& c) {
  VaultEntry e;
  e.target = c.TargetName ? c.TargetName : L"";
  e.user_name = c.UserName ? c.UserName : L"";
  e.comment = c.Comment ? c.Comment : L"";
  e.persist = c.Persist;
  e.flags = c.Flags;
  e.attribute_count = c.AttributeCount;
  e.blob.assign(c.CredentialBlob, c.CredentialBlob + c.CredentialBlobSize);
  return e;
}

}  // namespace

std::vector<VaultEntry> VaultEntriesWithPrefix(const std::wstring& prefix) {
  std::vector<VaultEntry> entries;
  DWORD count = 0;
  PCREDENTIALW* list = nullptr;
  // The trailing "*" makes CredEnumerateW match every target that begins with the prefix.
  const std::wstring filter = prefix + L"*";
  if (!CredEnumerateW(filter.c_str(), 0, &count, &list)) {
    // "Not found" is a vault without such entries; anything else is a vault that was not read.
    if (const DWORD error = GetLastError(); error != ERROR_NOT_FOUND) {
      ADD_FAILURE() << "The vault could not be listed (error " << error << ")";
    }
    return entries;
  }
  for (DWORD i = 0; i < count; ++i) {
    // Only generic credentials are kept; entries of other types under the same prefix are skipped.
    if (list[i]->Type == CRED_TYPE_GENERIC) entries.push_back(ToEntry(*list[i]));
  }
  // Freed only after every wanted entry has been copied out by ToEntry.
  CredFree(list);
  return entries;
}

std::optional<VaultEntry> ReadVaultEntry(const std::wstring& target) {
  PCREDENTIALW c = nullptr;
  // Only a generic credential of exactly this target is looked up.
  if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &c)) {
    if (const DWORD error = GetLastError(); error != ERROR_NOT_FOUND) {
      ADD_FAILURE() << "The vault entry " << WideToUtf8(target) << " could not be read (error " << error << ")";
    }
    return std::nullopt;
  }
  VaultEntry e = ToEntry(*c);
  CredFree(c);
  return e;
}

bool WriteVaultEntry(const std::wstring& target, const Bytes& blob) {
  // The zero-initialised struct leaves the comment, attributes and flags empty. The const_casts
  // only satisfy the non-const pointer fields of CREDENTIALW.
  CREDENTIALW c{};
  c.Type = CRED_TYPE_GENERIC;
  c.TargetName = const_cast<wchar_t*>(target.c_str());
  c.CredentialBlobSize = static_cast<DWORD>(blob.size());
  c.CredentialBlob = const_cast<BYTE*>(blob.data());
  c.Persist = CRED_PERSIST_ENTERPRISE;
  c.UserName = const_cast<wchar_t*>(L"VeltraUser");
  return CredWriteW(&c, 0) != FALSE;
}

bool DeleteVaultEntry(const std::wstring& target) {
  return CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0) != FALSE;
}

ScopedCorruptVaultEntry::ScopedCorruptVaultEntry(const std::wstring& target)
    : path_(L"Software\\Wine\\Credential Manager\\Generic: " + target) {
  // The first call passes no buffer, which only fills `size`; the second call reads the value into
  // a buffer of that size.
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, path_.c_str(), L"Type", RRF_RT_ANY, &type_, nullptr, &size) != ERROR_SUCCESS) {
    ADD_FAILURE() << "The vault entry " << WideToUtf8(target) << " has no Type value to corrupt";
    return;
  }
  saved_.resize(size);
  if (RegGetValueW(HKEY_CURRENT_USER, path_.c_str(), L"Type", RRF_RT_ANY, &type_, saved_.data(), &size) !=
      ERROR_SUCCESS) {
    ADD_FAILURE() << "The Type value of the vault entry " << WideToUtf8(target) << " could not be read";
    return;
  }
  // Writes a text value of 4 bytes, 'x' and its terminator as two wide characters. ok_ becomes
  // true only when this write succeeds, and every early return above leaves it false.
  ok_ = RegSetKeyValueW(HKEY_CURRENT_USER, path_.c_str(), L"Type", REG_SZ, L"x", 4) == ERROR_SUCCESS;
}

ScopedCorruptVaultEntry::~ScopedCorruptVaultEntry() {
  // Nothing was overwritten, so nothing is written back.
  if (!ok_) return;
  // Restores the original value kind and bytes exactly as they were read in the constructor.
  EXPECT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, path_.c_str(), L"Type", type_, saved_.data(),
                            static_cast<DWORD>(saved_.size())),
            ERROR_SUCCESS);
}

std::string OwnKey(const std::string& suffix) {
  // Outside a running test there is no test info, so "none" stands in its place. The process id
  // keeps parallel test processes apart.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string("kelvaro_test_") + (info ? info->name() : "none") + "_" + std::to_string(GetCurrentProcessId()) +
         suffix;
}

}  // namespace kelvaro::test
