#pragma once
// The address a sign-in of the program starts at: the profile's authorization address with the
// redirect URI registered for the program's OAuth client (the setting every sign-in uses; the
// sign-in window takes each navigation that begins with it as the redirect).

#include <optional>
#include <string>
#include <string_view>

#include "host/oauth_manager.h"

namespace kelvaro {

struct SignInAddress {
  std::string url;
  std::string redirect_uri;
};

// Nothing, with an ERROR line, when the redirect URI setting is empty or the manager can make
// no address: such a sign-in could never reach its redirect.
std::optional<SignInAddress> MakeSignInAddress(const OAuthManager& manager, UserType userType,
                                               std::string_view locale, std::string_view loginHint);

}  // namespace kelvaro
