#pragma once
// The clearing routines that several channel operations and the main window share.

#include <string>

#include "core/cert_store_manager.h"

namespace kelvaro {

// Logs (ERROR) each certificate that a removal left in the store, with its Windows error, as
// "<who> - N certificates stayed in the store: <thumbprint> (error E), ...". Nothing when none did.
void LogCertificatesThatStayed(const std::string& who, const CertStoreManager::RemovalReport& report);

// Removes every own certificate of the personal store, then the two thumbprint mappings of each
// one the store no longer lists; one that stayed keeps its mappings, and is logged with its
// Windows error. True only when every certificate went ("not found" counts as gone) and their
// mappings were deleted; a store that cannot be opened or listed is a failure, logged with its
// Windows error.
bool RemoveAllVeltraCertificates();

// Removes the own certificates whose "user_type_by_thumbprint_" mapping names the profile, and
// those with no such mapping (which can sign for no one), each with its two mappings; the other
// profile's certificates and mappings stay, and so does a certificate whose mapping cannot be
// read (logged). Only a certificate that the store no longer lists loses its mappings; one that
// stayed is logged with its Windows error. True only when the store was opened and listed, every
// mapping was read, every chosen certificate is gone from the store and every mapping of theirs
// deleted; a store that cannot be opened or listed is logged with its Windows error.
bool RemoveProfileCertificates(const std::string& profile);

// Deletes the access token, refresh token and expiry of both profiles, citizen first.
// True only when every deletion succeeded (a missing entry counts as deleted).
bool DeleteBothProfilesTokens();

// Both profiles' sessions ended as the program does when it ends: every own certificate with its
// mappings (`RemoveAllVeltraCertificates`), then both profiles' tokens, each tried whatever the
// other gives. Empty when everything went, else what stayed behind, for the caller's log: a
// certificate or token left after the program ended can still sign.
std::string ClearBothSessions();

}  // namespace kelvaro
