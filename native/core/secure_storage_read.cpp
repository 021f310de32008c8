// The read side of SecureStorage: what the sign bridge compiles in.
#include <windows.h>
#include <wincred.h>

#include "core/credential_pieces.h"
#include "core/credential_vault.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "core/secure_storage.h"

namespace kelvaro {

DWORD ReadGenericCredential(const std::wstring& target, Bytes& blob) {
  UniqueCredential credential;
  if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, credential.put())) return GetLastError();
  const CREDENTIALW* c = credential.get();
  blob.assign(c->CredentialBlob, c->CredentialBlob + c->CredentialBlobSize);
  return ERROR_SUCCESS;
}

namespace {

constexpr char kTargetPrefix[] = "Veltra_Kelvaro_";

// Joins the pieces a manifest points at; false (logged) when one is missing or they do not
// add up to the stored size.
bool ReadPieces(const std::wstring& target, const PieceManifest& manifest, Bytes& value) {
  value.clear();
  for (std::uint32_t i = 1; i <= manifest.piece_count; ++i) {
    Bytes piece;
    const DWORD error = ReadGenericCredential(PieceTargetName(target, manifest.slot, i), piece);
    if (error == ERROR_NOT_FOUND) {
      Logger::Error("SecureStorage::RetrieveCredential - Continuation entry " + std::to_string(i) + " of " +
                    std::to_string(manifest.piece_count) + " not found");
      return false;
    }
    if (error != ERROR_SUCCESS) {
      Logger::Error("SecureStorage::RetrieveCredential - CredRead of continuation entry " + std::to_string(i) +
                    " failed with error: " + std::to_string(error));
      return false;
    }
    // A piece of another write (a leftover, or a writer racing this one) is never joined in.
    if (!AppendPieceData(piece, manifest.write_id, value)) {
      Logger::Error("SecureStorage::RetrieveCredential - Continuation entry " + std::to_string(i) + " of " +
                    std::to_string(manifest.piece_count) + " belongs to another write");
      return false;
    }
    if (value.size() > manifest.total_size) break;
  }
  if (value.size() != manifest.total_size) {
    Logger::Error("SecureStorage::RetrieveCredential - Continuation entries do not add up to the stored size (" +
                  std::to_string(manifest.total_size) + " bytes)");
    return false;
  }
  return true;
}

// What a read of one key found; a failure (logged) says nothing about whether an entry exists.
enum class Retrieved { kFound, kNotFound, kFailed };

Retrieved Retrieve(const std::string& key, Bytes& data) {
  Logger::Info("SecureStorage::RetrieveCredential - Retrieving credential for key: " + PrintableForLog(key));
  data.clear();
  if (key.empty()) {
    Logger::Error("SecureStorage::RetrieveCredential - Key is empty");
    return Retrieved::kFailed;
  }
  const std::wstring target = SecureStorage::BuildTargetName(key);
  Bytes blob;
  const DWORD error = ReadGenericCredential(target, blob);
  if (error == ERROR_NOT_FOUND) {
    Logger::Info("SecureStorage::RetrieveCredential - Credential not found");
    return Retrieved::kNotFound;
  }
  if (error != ERROR_SUCCESS) {
    Logger::Error("SecureStorage::RetrieveCredential - CredRead failed with error: " + std::to_string(error));
    return Retrieved::kFailed;
  }
  bool malformed = false;
  if (const auto manifest = DecodeManifest(blob, malformed)) {
    if (!ReadPieces(target, *manifest, blob)) return Retrieved::kFailed;
  } else if (malformed) {
    Logger::Error("SecureStorage::RetrieveCredential - Stored entry is not a valid continuation manifest");
    return Retrieved::kFailed;
  }
  data = std::move(blob);
  Logger::Info("SecureStorage::RetrieveCredential - Successfully retrieved credential (" +
               std::to_string(data.size()) + " bytes)");
  return Retrieved::kFound;
}

}  // namespace

std::wstring SecureStorage::BuildTargetName(const std::string& key) {
  return Utf8ToWide(kTargetPrefix + key);
}

bool SecureStorage::RetrieveCredential(const std::string& key, Bytes& data) {
  return Retrieve(key, data) == Retrieved::kFound;
}

std::optional<std::string> SecureStorage::GetToken(const std::string& key) {
  bool read_failed = false;
  return GetToken(key, read_failed);
}

std::optional<std::string> SecureStorage::GetToken(const std::string& key, bool& read_failed) {
  Logger::Info("SecureStorage::GetToken - Retrieving token for key: " + PrintableForLog(key));
  Bytes data;
  const Retrieved retrieved = Retrieve(key, data);
  read_failed = retrieved == Retrieved::kFailed;
  if (retrieved != Retrieved::kFound) {
    Logger::Info("SecureStorage::GetToken - Token not found");
    return std::nullopt;
  }
  Logger::Info("SecureStorage::GetToken - Token retrieved successfully");
  return std::string(data.begin(), data.end());
}

}  // namespace kelvaro
