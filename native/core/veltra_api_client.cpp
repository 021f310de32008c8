/*
 * Calls the remote identity and signing REST API and turns the answers into records. Each public
 * operation builds a path and goes through HttpGet or HttpPost to Send. Send appends the path to
 * base_url_, splits the result with ParseUrl, logs the request and refuses port 0. It then calls
 * SendRequest, which tries each proxy strategy in order and moves to the next only after a
 * retryable WinHTTP error. base_url_ and access_token_ are set once in the constructor and are
 * only read afterwards.
 */
#include "core/veltra_api_client.h"

#include <cstdlib>

#include "core/encoding.h"
#include "core/http_transport.h"
#include "core/log_text.h"
#include "core/logger.h"

namespace kelvaro {
namespace {

// This is a banner of 40 '=' characters that frames each request's block in the log.
const std::string kSeparator(40, '=');

constexpr char kUsersMePath[] = "/trustedx-resources/openid/v1/users/me";
constexpr char kSignIdentitiesPath[] = "/trustedx-resources/esigp/v1/sign_identities/";
constexpr char kRawSignaturePath[] = "/trustedx-resources/esigp/v1/signatures/server/raw";

// Produces uppercase hex with a space after each byte, for at most 16 bytes, always followed by
// "...". For example, {0x0A, 0xFF} gives "0A FF ...".
std::string HexPrefix(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < bytes.size() && i < 16; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xF];
    text += ' ';
  }
  return text + "...";
}

}  // namespace

VeltraApiClient::VeltraApiClient(std::string base_url, std::string access_token)
    : base_url_(std::move(base_url)), access_token_(std::move(access_token)) {
  Logger::Info("VeltraApiClient initialized with base URL: " + base_url_);
}

void VeltraApiClient::ParseUrl(const std::string& url, std::wstring& host, std::uint16_t& port,
                               std::wstring& path) {
  // Without "://" the whole text becomes the host, so "host:8082" yields host "host:8082", port
  // 443 and path "/".
  const size_t scheme_end = url.find("://");
  if (scheme_end == std::string::npos) {
    host = Utf8ToWide(url);
    port = 443;
    path = L"/";
    return;
  }
  const std::string scheme = url.substr(0, scheme_end);
  const std::string rest = url.substr(scheme_end + 3);
  const size_t slash = rest.find('/');
  const std::string authority = slash == std::string::npos ? rest : rest.substr(0, slash);
  const std::string path_text = slash == std::string::npos ? "/" : rest.substr(slash);
  const size_t colon = authority.find(':');
  if (colon != std::string::npos) {
    host = Utf8ToWide(authority.substr(0, colon));
    // Read like a standard string-to-integer conversion (spaces and a sign allowed, stops at the
    // first non-digit), kept to 16 bits; without any digit the port is 0, which the request
    // builders refuse instead of throwing.
    const std::string digits = authority.substr(colon + 1);
    char* end = nullptr;
    const long value = std::strtol(digits.c_str(), &end, 10);
    // For example, "h:8082x" gives 8082 and " 8082" gives 8082, but "h:abc" or "h:" gives 0.
    port = end == digits.c_str() ? 0 : static_cast<std::uint16_t>(value);
  } else {
    host = Utf8ToWide(authority);
    port = scheme == "https" ? 443 : 80;
  }
  path = Utf8ToWide(path_text);
}

std::optional<std::string> VeltraApiClient::Send(const char* verb, const std::string& path,
                                                 const std::string* json_body) {
  // The path is appended as it is, so a base URL ending in '/' would produce a double slash.
  const std::string url = base_url_ + path;
  Logger::Info(kSeparator);
  Logger::Info(std::string("HTTP ") + verb + " REQUEST");
  Logger::Info(kSeparator);
  Logger::Info("URL: " + url);
  std::wstring host;
  std::uint16_t port = 0;
  std::wstring wide_path;
  ParseUrl(url, host, port, wide_path);
  Logger::Info("Host: " + WideToUtf8(host));
  Logger::Info("Port: " + std::to_string(port));
  Logger::Info("Path: " + WideToUtf8(wide_path));
  // The token is never written to the log, but a JSON body is logged in full just below.
  Logger::Info("Authorization: Bearer [REDACTED]");
  if (json_body != nullptr) {
    Logger::Info("Content-Type: application/json");
    Logger::Info("Request Body: " + *json_body);
  }
  // This check comes after the logging, so the log shows the parsed host and path that led to the
  // refusal.
  if (port == 0) {
    Logger::Error("Invalid port in base URL: " + base_url_);
    return std::nullopt;
  }
  // A GET sends an empty string as its body.
  return SendRequest(Utf8ToWide(verb), host, port, wide_path, json_body ? *json_body : std::string(),
                     access_token_);
}

std::optional<std::string> VeltraApiClient::HttpGet(const std::string& path) {
  return Send("GET", path, nullptr);
}

std::optional<std::string> VeltraApiClient::HttpPost(const std::string& path,
                                                     const std::string& json_body) {
  return Send("POST", path, &json_body);
}

std::optional<std::string> VeltraApiClient::SendRequest(const std::wstring& verb,
                                                        const std::wstring& host,
                                                        std::uint16_t port,
                                                        const std::wstring& path,
                                                        const std::string& body,
                                                        const std::string& access_token) {
  const std::string verb_text = WideToUtf8(verb);
  // The strategy list is built again for every request.
  const auto strategies = BuildProxyStrategies();
  std::uint32_t error = 0;
  for (size_t i = 0; i < strategies.size(); ++i) {
    const ProxyStrategy& strategy = strategies[i];
    // TryWinHttpRequest sets error as an out-parameter, and it is read only after an attempt
    // fails.
    auto response = TryWinHttpRequest(verb, host, path, body, access_token, port, strategy, error);
    if (response) {
      Logger::Info("HTTP " + verb_text + " succeeded with strategy: " + strategy.name);
      Logger::Info("Response Body: " + BodyForLog(*response));
      Logger::Info(kSeparator);
      return response;
    }
    if (!IsRetryableWinHttpError(error)) {
      // Also the end of an answer with another status than 200 (error 0): the server was reached.
      Logger::Error(verb_text + " failed with non-retryable error after strategy " + strategy.name +
                    ": " + WinHttpErrorName(error));
      Logger::Info(kSeparator);
      return std::nullopt;
    }
    // A warning is written only when another strategy remains; a retryable failure on the last one
    // ends the loop and reaches the all-failed message.
    if (i + 1 < strategies.size()) {
      Logger::Warning(strategy.name + " failed with " + WinHttpErrorName(error) +
                      ", trying next strategy: " + strategies[i + 1].name);
    }
  }
  Logger::Error("All HTTP " + verb_text + " proxy strategies failed for " + WideToUtf8(host) +
                " - possible network/DNS issue (VPN disconnect, corporate proxy change, "
                "firewall blocking direct traffic)");
  Logger::Info(kSeparator);
  return std::nullopt;
}

std::optional<UserInfo> VeltraApiClient::GetUserInfo() {
  Logger::Info("VeltraApiClient::GetUserInfo - Fetching user info");
  const auto body = HttpGet(kUsersMePath);
  if (!body) {
    Logger::Error("Failed to fetch user info");
    return std::nullopt;
  }
  return ParseUserInfo(*body);
}

std::optional<IdentityDetails> VeltraApiClient::GetIdentityDetails(const std::string& identity_id) {
  // The id comes from the service or the credential store and goes into the path unescaped.
  if (!IsValidIdentityId(identity_id)) {
    Logger::Error("VeltraApiClient::GetIdentityDetails - Refusing identity id with characters "
                  "outside A-Z a-z 0-9 - . _ ~");
    return std::nullopt;
  }
  Logger::Info("VeltraApiClient::GetIdentityDetails - Fetching identity: " + identity_id);
  // The validated id is appended after the trailing slash of the sign identities path.
  const auto body = HttpGet(kSignIdentitiesPath + identity_id);
  if (!body) {
    Logger::Error("Failed to fetch identity details");
    return std::nullopt;
  }
  Logger::Info("Identity details response received: " + std::to_string(body->size()) + " bytes");
  return ParseIdentityDetails(*body);
}

std::optional<SignResult> VeltraApiClient::SignHash(const SignHashRequest& request) {
  Logger::Info("VeltraApiClient::SignHash - Signing with identity: " + request.sign_identity_id);
  // When the body cannot be built, answer stays empty and the call takes the same failure path,
  // including the error toast.
  const auto text = BuildSignRequestBody(request);
  std::optional<std::string> answer;
  if (text) {
    Logger::Info("Signature request: " + *text);
    answer = HttpPost(kRawSignaturePath, *text);
  }
  // An empty body is no signature: passing zero bytes on as one would be a failure reported as
  // success to the program that asked for it.
  if (answer && answer->empty()) Logger::Error("Empty signature received");
  if (!answer || answer->empty()) {
    Logger::Error("Failed to sign hash");
    Logger::ToastSignature("Error en firma remota (ver logs)", false);
    return std::nullopt;
  }
  SignResult result;
  // The raw response body is copied byte for byte as the binary signature.
  result.signature.assign(answer->begin(), answer->end());
  result.signature_algorithm = request.signature_algorithm;
  const std::string count = std::to_string(result.signature.size());
  Logger::Info("Signature received: " + count + " bytes");
  Logger::ToastSignature("Firmado correctamente (" + count + " bytes)", true);
  Logger::Info("Signature (first 16 bytes hex): " + HexPrefix(result.signature));
  return result;
}

}  // namespace kelvaro
