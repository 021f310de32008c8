#pragma once
// The system's small secrets and settings in the current user's Windows Credential Manager:
// one generic credential per key, target name "Veltra_Kelvaro_" + key, the value's bytes as the
// blob. Values larger than one credential allows are split over continuation entries of the
// same key (credential_pieces.h); every operation here treats them as one value.
//
// No object, no state between calls, no lock: safe from any thread of the program or of a
// process that loaded the sign bridge. Every operation logs its key and byte counts, never a
// stored value. The read side (RetrieveCredential, GetToken, GetEnvironment, BuildTargetName) is
// library kelvaro_core_storage_read, which the sign bridge links alone; the write and delete
// side is kelvaro_core_storage.

#include <cstdint>
#include <optional>
#include <string>

#include "core/encoding.h"

namespace kelvaro {

class SecureStorage {
 public:
  SecureStorage() = delete;

  // True when stored. An empty key or empty data is refused.
  static bool StoreCredential(const std::string& key, const Bytes& data);
  // True when found; `data` then holds exactly the stored bytes (it is emptied otherwise).
  static bool RetrieveCredential(const std::string& key, Bytes& data);
  // True when deleted or not present.
  static bool DeleteCredential(const std::string& key);

  // StoreCredential of the text's bytes; false for an empty text.
  static bool StoreToken(const std::string& key, const std::string& token);
  // The stored bytes as text, or nothing.
  static std::optional<std::string> GetToken(const std::string& key);
  // Why a read gave nothing although an entry may be there.
  struct ReadFailure {
    bool failed = false;
    // The Windows error of the failed read: the vault's (0 when it failed without naming one),
    // or ERROR_INVALID_DATA when what is stored cannot be read back as a value.
    std::uint32_t error = 0;
  };
  // The same read, for callers to whom a failed read is not an absent entry: `failure` says
  // when nothing came back because the read failed (the vault refused, or what is stored cannot
  // be read back as a value; the failure is logged), with its Windows error for the caller's own
  // log line, and is cleared when the value was found or there is no entry under the key.
  static std::optional<std::string> GetToken(const std::string& key, ReadFailure& failure);
  static bool DeleteToken(const std::string& key);

  // "prod" or "desa": the machine-wide registry value "Environment" first, then the
  // credential "veltra_environment"; nothing when neither holds one of the two.
  static std::optional<std::string> GetEnvironment();

  // The credential target name of a key, "Veltra_Kelvaro_" + key, in UTF-16.
  static std::wstring BuildTargetName(const std::string& key);
};

}  // namespace kelvaro
