#pragma once
// Who and what is running: the program's own version and the current user's SID.

#include <string>

namespace kelvaro {

// The ProductVersion of the running executable's version resource (first translation), UTF-8,
// at most 63 bytes; "unknown" when it cannot be read or is empty.
std::string ProductVersion();

// The current user's SID as text ("S-1-5-..."); empty when it cannot be read.
std::wstring CurrentUserSidString();

}  // namespace kelvaro
