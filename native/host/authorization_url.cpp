/*
 * Composes the authorization address by appending the path to the domain, then each parameter in
 * turn. Only text work: the scope and acr constants go in as they stand, while every caller- or
 * setting-supplied value passes through OAuthManager::UrlEncode first.
 */
#include "host/authorization_url.h"

#include "host/oauth_manager.h"

namespace kelvaro {
namespace {

// Appended right after the domain, so the domain must already end with "/".
constexpr std::string_view kAuthorizationPath = "trustedx-authserver/oauth/veltra";
// Already percent-encoded and appended unchanged; "+" separates the scopes.
constexpr std::string_view kScopes =
    "urn%3Aveltra%3Aidentity%3Aglobal"
    "+urn%3Asafelayer%3Aeidas%3Asign%3Aidentity%3Aprofile"
    "+urn%3Asafelayer%3Aeidas%3Asign%3Aidentity%3Aregister";
constexpr std::string_view kCitizenAcr =
    "urn%3Asafelayer%3Atws%3Apolicies%3Aauthentication%3Aflow%3Adrovi"
    "%7Curn%3Asafelayer%3Atws%3Apolicies%3Aauthentication%3Aflow%3Avxmobileid%3Acitizen";
constexpr std::string_view kProfessionalAcr =
    "urn%3Aveltra%3Aauthentication%3Aflow%3Adrov_otp"
    "%7Curn%3Asafelayer%3Atws%3Apolicies%3Aauthentication%3Aflow%3Avxmobileid%3Aprof";

}  // namespace

std::string_view AcrValuesFor(UserType userType) {
  // Any type other than profesional, ciudadano included, gets the citizen values.
  return userType == UserType::profesional ? kProfessionalAcr : kCitizenAcr;
}

std::string ComposeAuthorizationUrl(const AuthorizationUrlParts& parts) {
  const AppInfo defaults;
  // A null app falls back to a default-constructed AppInfo, so the three app parameters are still
  // present.
  const AppInfo& app = parts.app != nullptr ? *parts.app : defaults;
  std::string url;
  // Only a capacity hint: a longer address simply grows the string.
  url.reserve(768);
  url += parts.domain;
  url += kAuthorizationPath;
  url += "?client_id=" + OAuthManager::UrlEncode(parts.client_id);
  url += "&response_type=code";
  url += "&redirect_uri=" + OAuthManager::UrlEncode(parts.redirect_uri);
  url += "&scope=";
  url += kScopes;
  url += "&acr_values=";
  url += AcrValuesFor(parts.user_type);
  url += "&state=" + OAuthManager::UrlEncode(parts.state);
  // The language comes from the user interface and the hint from stored user data: encoded,
  // neither can add or change a parameter ("es", "eu" and "es-ES" pass unchanged).
  url += "&ui_locales=" + OAuthManager::UrlEncode(parts.locale);
  url += "&login_hint=" + OAuthManager::UrlEncode(parts.login_hint);
  url += "&app_version=" + OAuthManager::UrlEncode(app.version);
  url += "&app_platform=" + OAuthManager::UrlEncode(app.platform);
  url += "&app_arch=" + OAuthManager::UrlEncode(app.arch);
  return url;
}

}  // namespace kelvaro
