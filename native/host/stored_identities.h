#pragma once
// The stored form of a user's sign identity list ("veltra_sign_identities_" + profile): a compact
// JSON array of {"id", "labels", "self_url", "status"}, members in ascending order of their
// names, texts beyond ASCII as their UTF-8 bytes. Platform-neutral.

#include <string>
#include <vector>

#include "core/veltra_api_records.h"

namespace kelvaro {

// Throws nlohmann::json's type_error for a text that is not valid UTF-8.
std::string SerializeIdentityList(const std::vector<SignIdentity>& identities);

}  // namespace kelvaro
