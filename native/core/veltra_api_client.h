#pragma once
// Client of the remote identity and signing API: the signed-in user's information with the
// user's sign identities, one identity with its certificate, and the raw signature of a hash.
// Each operation is one HTTPS request with the profile's access token as bearer token, tried over
// the proxy strategies. A client is made on the caller's stack for one operation or flow and is
// never shared. Failures give an empty optional; the reason is in the log.

#include <cstdint>
#include <optional>
#include <string>

#include "core/veltra_api_records.h"

namespace kelvaro {

class VeltraApiClient {
 public:
  // base_url: scheme, host and optional port, without a trailing slash ("https://host:8082").
  VeltraApiClient(std::string base_url, std::string access_token);

  std::optional<UserInfo> GetUserInfo();
  // The id goes into the request path: ids outside A-Z a-z 0-9 - . _ ~ are refused.
  std::optional<IdentityDetails> GetIdentityDetails(const std::string& identity_id);
  // Status 200 with an empty body is a failure, never an empty signature.
  std::optional<SignResult> SignHash(const SignHashRequest& request);

  std::optional<std::string> HttpGet(const std::string& path);
  std::optional<std::string> HttpPost(const std::string& path, const std::string& json_body);

  // The request over the strategy list: the next strategy only after a retryable error.
  static std::optional<std::string> SendRequest(const std::wstring& verb, const std::wstring& host,
                                                std::uint16_t port, const std::wstring& path,
                                                const std::string& body,
                                                const std::string& access_token);

  // Host, port and path of an address; 443 for "https" and 80 for other schemes when no port is
  // given, "/" when there is no path. A port that is not a number gives 0.
  static void ParseUrl(const std::string& url, std::wstring& host, std::uint16_t& port,
                       std::wstring& path);

 private:
  std::optional<std::string> Send(const char* verb, const std::string& path,
                                  const std::string* json_body);

  std::string base_url_;
  std::string access_token_;
};

}  // namespace kelvaro
