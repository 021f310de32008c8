#pragma once
// What one read of a credential found, from what the vault's read call gave back. Kept apart from
// the vault so that the decision can be checked on its own: the vault never gives some of these
// answers on demand.

#include <cstdint>

namespace kelvaro {

enum class CredentialReadOutcome { kRead, kNotFound, kFailed };

// `succeeded`: the read call's result; `last_error`: the thread's last error after it. Only
// "element not found" says there is no entry. A call that failed without naming an error (the
// last error reads 0) is a failure all the same: the entry may well be there.
constexpr CredentialReadOutcome ClassifyCredentialRead(bool succeeded, std::uint32_t last_error) {
  constexpr std::uint32_t kErrorNotFound = 1168;  // ERROR_NOT_FOUND
  if (succeeded) return CredentialReadOutcome::kRead;
  return last_error == kErrorNotFound ? CredentialReadOutcome::kNotFound : CredentialReadOutcome::kFailed;
}

}  // namespace kelvaro
