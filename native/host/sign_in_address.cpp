/*
 * Builds a sign-in's start address from the redirect URI setting and the manager's authorization
 * URL, and gives nothing when either comes out empty.
 */
#include "host/sign_in_address.h"

#include "core/logger.h"
#include "core/settings.h"

namespace kelvaro {

std::optional<SignInAddress> MakeSignInAddress(const OAuthManager& manager, UserType userType,
                                               std::string_view locale, std::string_view loginHint) {
  SignInAddress address{.url = {}, .redirect_uri = GetSetting(kOAuthRedirectUri)};
  if (address.redirect_uri.empty()) {
    Logger::Error("Cannot start a sign-in: the setting OAuthRedirectUri is empty");
    return std::nullopt;
  }
  // The same redirect URI goes into the address and into the manager's URL, so the two always
  // agree.
  address.url = manager.BuildAuthorizationUrl(userType, address.redirect_uri, locale, loginHint);
  if (address.url.empty()) return std::nullopt;  // the manager logged why
  return address;
}

}  // namespace kelvaro
