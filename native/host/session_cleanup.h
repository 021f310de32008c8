#pragma once
// The clearing routines that several channel operations and the main window share.

namespace kelvaro {

// Removes every own certificate of the personal store with its two thumbprint mappings.
// True only when every removal succeeded ("not found" counts as removed).
bool RemoveAllVeltraCertificates();

// Deletes the access token, refresh token and expiry of both profiles, citizen first.
// True only when every deletion succeeded (a missing entry counts as deleted).
bool DeleteBothProfilesTokens();

}  // namespace kelvaro
