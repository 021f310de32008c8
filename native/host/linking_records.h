#pragma once
// The JSON forms in which a linking keeps the user's data in the credential store: the whole
// identity list under "veltra_sign_identities_" + profile and the user information under
// "veltra_user_info_" + profile. Readers in the program and the user interface rely on the
// exact bytes: compact, members in ascending order of their names, strings escaped only where
// JSON requires (control characters without a short escape as \u00xx), other characters as
// their UTF-8 bytes. Free of Windows calls.

#include <string>
#include <vector>

#include "core/veltra_api_records.h"

namespace kelvaro {

// [{"id":...,"labels":[...],"self_url":...,"status":...},...], every identity of the user.
// Throws the JSON library's exception (std::exception) for text that is not valid UTF-8.
std::string SerializeIdentityList(const std::vector<SignIdentity>& identities);

// {"cif":...,"dni":...,"name":...,"organization":...}, every member written even when empty.
// Throws as above.
std::string SerializeUserInfo(const UserInfo& user);

}  // namespace kelvaro
