#pragma once
// The clearing routines that several channel operations and the main window share.

#include <string>

namespace kelvaro {

// Removes every own certificate of the personal store with its two thumbprint mappings.
// True only when every removal succeeded ("not found" counts as removed); a store that cannot be
// opened or listed is a failure, logged with its Windows error.
bool RemoveAllVeltraCertificates();

// Removes the own certificates whose "user_type_by_thumbprint_" mapping names the profile, and
// those with no such mapping (which can sign for no one), each with its two mappings; the other
// profile's certificates and mappings stay, and so does a certificate whose mapping cannot be
// read (logged). True only when the store was opened and listed, every mapping was read, every
// chosen certificate is gone from the store and every mapping of theirs deleted; a store that
// cannot be opened or listed is logged with its Windows error.
bool RemoveProfileCertificates(const std::string& profile);

// Deletes the access token, refresh token and expiry of both profiles, citizen first.
// True only when every deletion succeeded (a missing entry counts as deleted).
bool DeleteBothProfilesTokens();

}  // namespace kelvaro
