// OAuthManager::BuildAuthorizationUrl: gathers the values of the address and puts it together.
#include <optional>
#include <string>

#include "core/logger.h"
#include "host/app_info.h"
#include "host/authorization_url.h"
#include "host/oauth_manager.h"
#include "host/oauth_state.h"

namespace kelvaro {

std::string OAuthManager::BuildAuthorizationUrl(UserType userType, std::string_view redirectUri,
                                                std::string_view locale,
                                                std::string_view loginHint) const {
  Logger::Info("Generating OAuth authorization URL with locale=" + std::string(locale) +
               ", login_hint=" + (loginHint.empty() ? std::string("(empty)") : std::string(loginHint)));
  const std::string domain = GetOAuthDomain(userType);
  if (domain.empty()) {
    Logger::Error("OAuthManager::BuildAuthorizationUrl - no service address: no authorization URL");
    return {};
  }
  const AppInfo& app = ProcessAppInfo();
  // A predictable state would let another page complete the sign-in: without a secure random
  // value there is no address at all.
  const std::optional<std::string> state = MakeOAuthState();
  if (!state) {
    Logger::Error("OAuthManager::BuildAuthorizationUrl - no random state: no authorization URL");
    return {};
  }
  AuthorizationUrlParts parts;
  parts.domain = domain;
  parts.client_id = client_id;
  parts.redirect_uri = redirectUri;
  parts.state = *state;
  parts.locale = locale;
  parts.login_hint = loginHint;
  parts.app = &app;
  parts.user_type = userType;
  std::string url = ComposeAuthorizationUrl(parts);
  Logger::Info("Authorization URL: " + url);
  return url;
}

}  // namespace kelvaro
