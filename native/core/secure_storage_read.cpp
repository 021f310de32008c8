// The read side of SecureStorage: what the sign bridge compiles in.
#include <windows.h>
#include <wincred.h>

#include "core/credential_pieces.h"
#include "core/credential_vault.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "core/secure_storage.h"

namespace kelvaro {

CredentialRead ReadGenericCredential(const std::wstring& target, Bytes& blob) {
  UniqueCredential credential;
  const bool read = CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, credential.put()) != FALSE;
  const DWORD error = read ? ERROR_SUCCESS : GetLastError();
  const CredentialReadOutcome outcome = ClassifyCredentialRead(read, error);
  if (outcome == CredentialReadOutcome::kRead) {
    const CREDENTIALW* c = credential.get();
    blob.assign(c->CredentialBlob, c->CredentialBlob + c->CredentialBlobSize);
  }
  return {outcome, error};
}

namespace {

constexpr char kTargetPrefix[] = "Veltra_Kelvaro_";

// Joins the pieces a manifest points at; false (logged) when one is missing or they do not
// add up to the stored size, with `error` the Windows error of the piece's read, or
// ERROR_INVALID_DATA when the pieces are not the value's.
bool ReadPieces(const std::wstring& target, const PieceManifest& manifest, Bytes& value, DWORD& error) {
  value.clear();
  error = ERROR_INVALID_DATA;
  for (std::uint32_t i = 1; i <= manifest.piece_count; ++i) {
    Bytes piece;
    const CredentialRead read = ReadGenericCredential(PieceTargetName(target, manifest.slot, i), piece);
    if (read.outcome == CredentialReadOutcome::kNotFound) {
      Logger::Error("SecureStorage::RetrieveCredential - Continuation entry " + std::to_string(i) + " of " +
                    std::to_string(manifest.piece_count) + " not found");
      error = read.error;
      return false;
    }
    if (read.outcome == CredentialReadOutcome::kFailed) {
      Logger::Error("SecureStorage::RetrieveCredential - CredRead of continuation entry " + std::to_string(i) +
                    " failed with error: " + std::to_string(read.error));
      error = read.error;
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
  error = ERROR_SUCCESS;
  return true;
}

// What a read of one key found; a failure (logged) says nothing about whether an entry exists.
// `error`: the Windows error of a failed read, ERROR_INVALID_DATA when what is stored is no value.
enum class Retrieved { kFound, kNotFound, kFailed };

Retrieved Retrieve(const std::string& key, Bytes& data, DWORD& error) {
  Logger::Info("SecureStorage::RetrieveCredential - Retrieving credential for key: " + PrintableForLog(key));
  data.clear();
  error = ERROR_SUCCESS;
  if (key.empty()) {
    Logger::Error("SecureStorage::RetrieveCredential - Key is empty");
    error = ERROR_INVALID_PARAMETER;
    return Retrieved::kFailed;
  }
  const std::wstring target = SecureStorage::BuildTargetName(key);
  Bytes blob;
  const CredentialRead read = ReadGenericCredential(target, blob);
  if (read.outcome == CredentialReadOutcome::kNotFound) {
    Logger::Info("SecureStorage::RetrieveCredential - Credential not found");
    return Retrieved::kNotFound;
  }
  if (read.outcome == CredentialReadOutcome::kFailed) {
    Logger::Error("SecureStorage::RetrieveCredential - CredRead failed with error: " + std::to_string(read.error));
    error = read.error;
    return Retrieved::kFailed;
  }
  bool malformed = false;
  if (const auto manifest = DecodeManifest(blob, malformed)) {
    if (!ReadPieces(target, *manifest, blob, error)) return Retrieved::kFailed;
  } else if (malformed) {
    Logger::Error("SecureStorage::RetrieveCredential - Stored entry is not a valid continuation manifest");
    error = ERROR_INVALID_DATA;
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
  DWORD error = ERROR_SUCCESS;
  return Retrieve(key, data, error) == Retrieved::kFound;
}

std::optional<std::string> SecureStorage::GetToken(const std::string& key) {
  ReadFailure failure;
  return GetToken(key, failure);
}

std::optional<std::string> SecureStorage::GetToken(const std::string& key, ReadFailure& failure) {
  Logger::Info("SecureStorage::GetToken - Retrieving token for key: " + PrintableForLog(key));
  Bytes data;
  DWORD error = ERROR_SUCCESS;
  const Retrieved retrieved = Retrieve(key, data, error);
  failure.failed = retrieved == Retrieved::kFailed;
  failure.error = failure.failed ? error : ERROR_SUCCESS;
  if (retrieved != Retrieved::kFound) {
    Logger::Info("SecureStorage::GetToken - Token not found");
    return std::nullopt;
  }
  Logger::Info("SecureStorage::GetToken - Token retrieved successfully");
  return std::string(data.begin(), data.end());
}

}  // namespace kelvaro
