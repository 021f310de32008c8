// OAuthManager's construction and its two token-endpoint requests: the code exchange and the
// renewal with a refresh token. Both send a form body and read the JSON answer into a record.
#include <chrono>
#include <string>
#include <utility>

#include "core/logger.h"
#include "host/oauth_log_redaction.h"
#include "host/oauth_manager.h"
#include "host/token_answer.h"

namespace kelvaro {
namespace {

// Appended to whichever host and port GetTokenEndpoint gives for the user type; the same path for
// both requests.
constexpr wchar_t kTokenPath[] = L"/trustedx-authserver/oauth/veltra/token";

// The system clock in 100-nanosecond units since 1970-01-01 00:00 UTC.
std::int64_t NowIn100ns() {
  using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
  // duration_cast truncates to whole ticks; the value is stored as the token's obtained_at.
  return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The lines that differ between the two requests.
struct RequestTexts {
  const char* post_failed;
  const char* received;
  const char* parse_failed;
  const char* no_access_token;
  const char* parsed;
  const char* refresh_present;
  const char* refresh_absent;
};

// Lines of the authorization-code exchange.
constexpr RequestTexts kExchangeTexts{
    "Failed to exchange authorization code",
    "Token exchange response received",
    "Failed to parse JSON response: ",
    "No access_token in response",
    "✅ Successfully parsed OAuth token",
    "   ✅ Refresh token received: ",
    "   ⚠️ No refresh token in response (offline_access may not be supported)",
};
// Lines of the renewal.
constexpr RequestTexts kRefreshTexts{
    "Failed to refresh token",
    "Token refresh response received",
    "Failed to parse JSON refresh response: ",
    "No access_token in refresh response",
    "✅ Successfully refreshed OAuth token",
    "   ✅ Refresh token maintained: ",
    "   ⚠️ No refresh token in refresh response",
};

}  // namespace

OAuthManager::OAuthManager(std::string baseUrl, std::string clientId, std::string clientSecret)
    : base_url(std::move(baseUrl)),
      client_id(std::move(clientId)),
      client_secret(std::move(clientSecret)) {
  // Only the base URL is logged; the client secret is kept but never written out.
  Logger::Info("OAuthManager initialized with base URL: " + base_url);
}

std::optional<veltra::OAuthToken> OAuthManager::ExchangeCode(std::string_view code,
                                                             std::string_view redirectUri,
                                                             UserType userType) const {
  Logger::Info("Exchanging authorization code for access token");
  Logger::Info("User type: " + std::string(UserTypeName(userType)));
  // Every value, even the fixed grant type, goes through UrlEncode, so a code holding '&' or '='
  // cannot split into extra fields: "a&b" is sent as "a%26b".
  const std::string body = "grant_type=" + UrlEncode("authorization_code") +
                           "&code=" + UrlEncode(code) +
                           "&redirect_uri=" + UrlEncode(redirectUri) +
                           "&client_id=" + UrlEncode(client_id) +
                           "&client_secret=" + UrlEncode(client_secret);
  // false picks the exchange texts and an empty refresh default, so an answer without
  // refresh_token leaves the token's refresh_token empty.
  return RequestToken(false, body, "", userType);
}

std::optional<veltra::OAuthToken> OAuthManager::Refresh(std::string_view refreshToken,
                                                        UserType userType) const {
  Logger::Info("Refreshing access token");
  Logger::Info("User type: " + std::string(UserTypeName(userType)));
  const std::string body = "grant_type=" + UrlEncode("refresh_token") +
                           "&refresh_token=" + UrlEncode(refreshToken) +
                           "&client_id=" + UrlEncode(client_id) +
                           "&client_secret=" + UrlEncode(client_secret);
  // The sent token is passed on so it becomes the default when the answer omits a new one.
  return RequestToken(true, body, refreshToken, userType);
}

std::optional<veltra::OAuthToken> OAuthManager::RequestToken(bool renewal, const std::string& body,
                                                             std::string_view sentRefreshToken,
                                                             UserType userType) const {
  // Chosen once; every log line below comes from this table.
  const RequestTexts& texts = renewal ? kRefreshTexts : kExchangeTexts;
  try {
    const TokenEndpoint endpoint = GetTokenEndpoint(userType);
    std::optional<std::string> answer;
    // Without a host there is nowhere to send the request (GetTokenEndpoint named the setting).
    if (!endpoint.host.empty()) answer = HttpPost(endpoint.host, kTokenPath, body, endpoint.port);
    // An empty host leaves `answer` absent, so it takes the same failure path as a failed post.
    if (!answer) {
      Logger::Error(texts.post_failed);
      return std::nullopt;
    }
    Logger::Info(texts.received);

    std::string json_error;
    // A renewal answer without a new refresh token keeps the one that was sent.
    const std::optional<TokenAnswer> fields =
        ReadTokenAnswer(*answer, renewal ? sentRefreshToken : std::string_view(), json_error);
    // Both the library's message and the body are logged, the body only after RedactTokensForLog.
    if (!fields) {
      Logger::Error(texts.parse_failed + json_error);
      Logger::Error("Response was: " + RedactTokensForLog(*answer));
      return std::nullopt;
    }
    veltra::OAuthToken token;
    token.access_token = fields->access_token;
    token.refresh_token = fields->refresh_token;
    token.token_type = fields->token_type;
    token.expires_in = fields->expires_in;
    // Stamped once the answer has been read, not when the request was sent.
    token.obtained_at = NowIn100ns();

    // An absent access_token defaults to "", so absent and empty both end here, after a successful
    // parse.
    if (token.access_token.empty()) {
      Logger::Error(texts.no_access_token);
      return std::nullopt;
    }
    Logger::Info(texts.parsed);
    // Integer division: 3599 seconds are logged as 59 minutes.
    Logger::Info("   Token expires in: " + std::to_string(token.expires_in) + " seconds (" +
                 std::to_string(token.expires_in / 60) + " minutes)");
    if (!token.refresh_token.empty()) {
      // Only a marker is written, never the refresh token itself.
      Logger::Info(std::string(texts.refresh_present) + "[REDACTED]");
    } else {
      Logger::Warning(texts.refresh_absent);
    }
    return token;
  } catch (const std::exception& e) {
    // Only exhausted memory can land here; the caller still gets a failure, not an exception.
    Logger::Error(std::string(texts.post_failed) + ": " + e.what());
  }
  // Reached only through the catch above.
  return std::nullopt;
}

}  // namespace kelvaro
