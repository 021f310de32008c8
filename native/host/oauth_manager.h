#pragma once
// The program's OAuth 2 client for the identity services of both profiles: the authorization
// address at which the sign-in window starts, and the two token-endpoint requests (the code
// exchange after the redirect, and the renewal with a refresh token).
//
// The object holds only the client's registration, copied at construction and never changed;
// the service addresses come from the host settings and the "veltra_environment" credential at
// every call. Every operation is synchronous and reports failure by an empty result and log
// lines; nothing throws to the caller. Tokens, codes and the client secret never reach the log.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/oauth_token.h"
#include "host/user_type.h"

namespace kelvaro {

struct ProxyStrategy;

class OAuthManager {
 public:
  struct TokenEndpoint {
    std::wstring host;  // empty when the profile's host setting is empty
    std::uint16_t port = 0;
  };

  // Logs the base URL, which nothing else uses: the addresses come from the host settings.
  OAuthManager(std::string baseUrl, std::string clientId, std::string clientSecret);

  // The address of the profile's authorization endpoint with this client's id, the redirect
  // URI, the fixed scopes, a fresh random state, the language, the login hint and the
  // application information. Empty (with an ERROR line) only when no address can be made
  // safely: the random source failed or the profile's host setting is empty.
  std::string BuildAuthorizationUrl(UserType userType, std::string_view redirectUri,
                                    std::string_view locale, std::string_view loginHint) const;

  // "https://" + host + "/" in production, "https://" + host + ":8082/" otherwise; empty when
  // the host setting is empty.
  static std::string GetOAuthDomain(UserType userType);

  // Percent-encoding with lower-case escapes; letters, digits and "-._~" stay.
  static std::string UrlEncode(std::string_view text);

  // Exchanges the authorization code (already percent-decoded) for tokens; redirectUri is the
  // one the authorization address carried.
  std::optional<veltra::OAuthToken> ExchangeCode(std::string_view code,
                                                 std::string_view redirectUri,
                                                 UserType userType) const;

  // Renews the tokens; an answer without a refresh token keeps the one sent.
  std::optional<veltra::OAuthToken> Refresh(std::string_view refreshToken,
                                            UserType userType) const;

  // Host and port of the profile's token endpoint in the current environment (443 or 8082).
  static TokenEndpoint GetTokenEndpoint(UserType userType);

  // A form POST tried over every proxy strategy in turn until one gets any HTTP answer; the
  // body of that answer, whatever its status.
  std::optional<std::string> HttpPost(const std::wstring& host, const std::wstring& path,
                                      const std::string& body, std::uint16_t port) const;

  // One attempt with one strategy. `error` is the Windows error number of the WinHTTP call that
  // failed, 0 when none did.
  static std::optional<std::string> TryHttpPost(const std::wstring& host,
                                                const std::wstring& path,
                                                const std::string& body, std::uint16_t port,
                                                const ProxyStrategy& strategy,
                                                std::uint32_t& error);

 private:
  std::optional<veltra::OAuthToken> RequestToken(bool renewal, const std::string& body,
                                                 std::string_view sentRefreshToken,
                                                 UserType userType) const;

  std::string base_url;
  std::string client_id;
  std::string client_secret;
};

}  // namespace kelvaro
