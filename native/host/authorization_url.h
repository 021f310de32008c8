#pragma once
// The text of an authorization address, put together from its values. Pure text work with no
// Windows calls; `OAuthManager::BuildAuthorizationUrl` gathers the values (domain, client id,
// state, application information) and calls this.

#include <string>
#include <string_view>

#include "host/app_info.h"
#include "host/user_type.h"

namespace kelvaro {

struct AuthorizationUrlParts {
  std::string_view domain;  // "https://host[:port]/"
  std::string_view client_id;
  std::string_view redirect_uri;
  std::string_view state;
  std::string_view locale;
  std::string_view login_hint;  // may be empty
  const AppInfo* app = nullptr;
  UserType user_type = UserType::ciudadano;
};

// The authentication-context value ("acr_values") of a profile, already percent-encoded.
std::string_view AcrValuesFor(UserType userType);

// Parameters in the service's fixed order: client_id, response_type, redirect_uri, scope,
// acr_values, state, ui_locales, login_hint, app_version, app_platform, app_arch. Every value
// that a caller or a setting supplies is percent-encoded, so none can add a parameter.
std::string ComposeAuthorizationUrl(const AuthorizationUrlParts& parts);

}  // namespace kelvaro
