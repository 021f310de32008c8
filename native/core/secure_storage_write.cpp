// The write and delete side of SecureStorage: only the program changes the store.
#include <windows.h>
#include <bcrypt.h>
#include <wincred.h>

#include <cstdint>
#include <cstdio>
#include <optional>

#include "core/credential_pieces.h"
#include "core/credential_vault.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "core/secure_storage.h"

namespace kelvaro {
namespace {

constexpr wchar_t kUserName[] = L"VeltraUser";
constexpr wchar_t kComment[] = L"Veltra Kelvaro - OAuth Token";

// ERROR_SUCCESS or the Windows error.
DWORD WriteGenericCredential(const std::wstring& target, const Bytes& blob) {
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = const_cast<wchar_t*>(target.c_str());
  credential.Comment = const_cast<wchar_t*>(kComment);
  credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
  credential.CredentialBlob = const_cast<BYTE*>(blob.data());
  credential.Persist = CRED_PERSIST_ENTERPRISE;
  credential.UserName = const_cast<wchar_t*>(kUserName);
  return CredWriteW(&credential, 0) ? ERROR_SUCCESS : GetLastError();
}

// Removes the pieces of a slot from `first` on. Every write fills a slot upwards from piece 1,
// and this deletes from the top down, so whatever an interrupted write or clean-up leaves
// behind is always an unbroken run that the next clean-up finds again. True when nothing is
// left; failures are logged. A piece whose read fails may be there, with more above it: that
// is a failure, and nothing is deleted, so the run stays whole for the next clean-up.
bool ClearSlot(const std::wstring& target, wchar_t slot, std::uint32_t first, const char* operation) {
  std::uint32_t top = first;
  for (;; ++top) {
    Bytes ignored;
    const CredentialRead read = ReadGenericCredential(PieceTargetName(target, slot, top), ignored);
    if (read.outcome == CredentialReadOutcome::kNotFound) break;
    if (read.outcome == CredentialReadOutcome::kFailed) {
      Logger::Error(std::string("SecureStorage::") + operation + " - CredRead of continuation entry " +
                    std::to_string(top) + " failed with error: " + std::to_string(read.error));
      return false;
    }
  }
  for (std::uint32_t i = top; i-- > first;) {
    if (CredDeleteW(PieceTargetName(target, slot, i).c_str(), CRED_TYPE_GENERIC, 0)) continue;
    const DWORD error = GetLastError();
    if (error == ERROR_NOT_FOUND) continue;
    Logger::Error(std::string("SecureStorage::") + operation + " - CredDelete of continuation entry " +
                  std::to_string(i) + " failed with error: " + std::to_string(error));
    // Stopping here keeps the pieces left an unbroken run from `first`; deleting the ones below
    // would strand this one where no clean-up looks.
    return false;
  }
  return true;
}

bool ClearAllPieces(const std::wstring& target, const char* operation) {
  const bool a = ClearSlot(target, L'a', 1, operation);
  const bool b = ClearSlot(target, L'b', 1, operation);
  return a && b;
}

std::string Hex32(std::uint32_t value) {
  char text[9] = {};
  snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(value));
  return text;
}

// What the key's own entry says about the slot a new value must not use.
struct CurrentEntry {
  bool read_failed = false;    // the entry may hold a manifest: its slot is not known
  DWORD error = ERROR_SUCCESS;  // the Windows error of the failed read
  std::optional<wchar_t> slot;  // the manifest's slot; nothing for a plain or missing entry
};

CurrentEntry ReadCurrentEntry(const std::wstring& target) {
  Bytes blob;
  const CredentialRead read = ReadGenericCredential(target, blob);
  if (read.outcome == CredentialReadOutcome::kFailed) return {true, read.error, std::nullopt};
  if (read.outcome == CredentialReadOutcome::kNotFound) return {};
  bool malformed = false;
  const auto manifest = DecodeManifest(blob, malformed);
  if (!manifest) return {};
  return {false, ERROR_SUCCESS, manifest->slot};
}

// Writes the pieces of a value into the slot the current value does not use, then the manifest
// that makes them the key's value, then clears what is left of earlier values. Until the
// manifest is written the earlier value stays readable; on failure the new pieces go again.
bool StoreInPieces(const std::wstring& target, const Bytes& data) {
  if (data.size() > UINT32_MAX) {
    Logger::Error("SecureStorage::StoreCredential - Data is too large (" + std::to_string(data.size()) + " bytes)");
    return false;
  }
  PieceManifest manifest;
  const NTSTATUS status = BCryptGenRandom(nullptr, manifest.write_id.data(),
                                          static_cast<ULONG>(manifest.write_id.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status < 0) {
    Logger::Error("SecureStorage::StoreCredential - BCryptGenRandom failed with status: 0x" +
                  Hex32(static_cast<std::uint32_t>(status)));
    return false;
  }
  // The new pieces go into the slot the stored value does not use. An entry that cannot be read
  // may be a manifest whose pieces are in either slot: writing over them, and then failing to
  // write the manifest, would leave neither the stored value nor the new one.
  const CurrentEntry current = ReadCurrentEntry(target);
  if (current.read_failed) {
    Logger::Error("SecureStorage::StoreCredential - CredRead of the current entry failed with error: " +
                  std::to_string(current.error));
    return false;
  }
  manifest.total_size = static_cast<std::uint32_t>(data.size());
  manifest.piece_count = PieceCountFor(data.size());
  manifest.slot = current.slot == L'a' ? L'b' : L'a';
  const wchar_t other_slot = manifest.slot == L'a' ? L'b' : L'a';
  Logger::Info("SecureStorage::StoreCredential - Value of " + std::to_string(data.size()) + " bytes goes into " +
               std::to_string(manifest.piece_count) + " continuation entries");
  for (std::uint32_t i = 1; i <= manifest.piece_count; ++i) {
    const DWORD error =
        WriteGenericCredential(PieceTargetName(target, manifest.slot, i), PieceBlob(data, manifest.write_id, i));
    if (error != ERROR_SUCCESS) {
      Logger::Error("SecureStorage::StoreCredential - CredWrite of continuation entry " + std::to_string(i) +
                    " failed with error: " + std::to_string(error));
      ClearSlot(target, manifest.slot, 1, "StoreCredential");
      return false;
    }
  }
  const DWORD error = WriteGenericCredential(target, EncodeManifest(manifest));
  if (error != ERROR_SUCCESS) {
    Logger::Error("SecureStorage::StoreCredential - CredWrite failed with error: " + std::to_string(error));
    ClearSlot(target, manifest.slot, 1, "StoreCredential");
    return false;
  }
  // A leftover that cannot be removed does not make the value wrong: readers follow the
  // manifest and check every piece, and the next write or delete of the key tries again.
  ClearSlot(target, manifest.slot, manifest.piece_count + 1, "StoreCredential");
  ClearSlot(target, other_slot, 1, "StoreCredential");
  return true;
}

}  // namespace

bool SecureStorage::StoreCredential(const std::string& key, const Bytes& data) {
  Logger::Info("SecureStorage::StoreCredential - Storing credential for key: " + PrintableForLog(key));
  if (key.empty()) {
    Logger::Error("SecureStorage::StoreCredential - Key is empty");
    return false;
  }
  if (data.empty()) {
    Logger::Error("SecureStorage::StoreCredential - Data is empty");
    return false;
  }
  const std::wstring target = BuildTargetName(key);
  if (NeedsPieces(data)) {
    if (!StoreInPieces(target, data)) return false;
  } else {
    const DWORD error = WriteGenericCredential(target, data);
    if (error != ERROR_SUCCESS) {
      Logger::Error("SecureStorage::StoreCredential - CredWrite failed with error: " + std::to_string(error));
      return false;
    }
    // The pieces of an earlier, longer value would otherwise stay behind.
    ClearAllPieces(target, "StoreCredential");
  }
  Logger::Info("SecureStorage::StoreCredential - Successfully stored credential");
  return true;
}

bool SecureStorage::DeleteCredential(const std::string& key) {
  Logger::Info("SecureStorage::DeleteCredential - Deleting credential for key: " + PrintableForLog(key));
  if (key.empty()) {
    Logger::Error("SecureStorage::DeleteCredential - Key is empty");
    return false;
  }
  const std::wstring target = BuildTargetName(key);
  // The key's own entry goes first, so that a reader meanwhile finds nothing rather than a
  // manifest whose pieces are half gone.
  const bool deleted = CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0) != FALSE;
  const DWORD error = deleted ? ERROR_SUCCESS : GetLastError();
  if (!deleted && error != ERROR_NOT_FOUND) {
    Logger::Error("SecureStorage::DeleteCredential - CredDelete failed with error: " + std::to_string(error));
    return false;
  }
  if (!ClearAllPieces(target, "DeleteCredential")) return false;
  if (deleted) {
    Logger::Info("SecureStorage::DeleteCredential - Successfully deleted credential");
  } else {
    Logger::Info("SecureStorage::DeleteCredential - Credential not found (already deleted)");
  }
  return true;
}

bool SecureStorage::StoreToken(const std::string& key, const std::string& token) {
  Logger::Info("SecureStorage::StoreToken - Storing token for key: " + PrintableForLog(key));
  if (token.empty()) {
    Logger::Error("SecureStorage::StoreToken - Token is empty");
    return false;
  }
  return StoreCredential(key, Bytes(token.begin(), token.end()));
}

bool SecureStorage::DeleteToken(const std::string& key) {
  Logger::Info("SecureStorage::DeleteToken - Deleting token for key: " + PrintableForLog(key));
  return DeleteCredential(key);
}

}  // namespace kelvaro
