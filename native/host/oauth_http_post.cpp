// The token requests' transport: a form POST over the proxy strategies, one attempt each,
// until one gets any HTTP answer. The pieces (strategy list, session, proxy resolution, 407
// answer, error names, time-outs) are the core transport's.
#include <windows.h>
#include <winhttp.h>

#include <exception>
#include <vector>

#include "core/encoding.h"
#include "core/http_transport.h"
#include "core/logger.h"
#include "core/proxy_strategy.h"
#include "core/winhttp_errors.h"
#include "host/oauth_log_redaction.h"
#include "host/oauth_manager.h"

namespace kelvaro {
namespace {

std::optional<std::string> PostAttempt(const std::wstring& host, const std::wstring& path,
                                       const std::string& body, std::uint16_t port,
                                       const ProxyStrategy& strategy, std::uint32_t& error) {
  HttpAttempt attempt;
  if (!OpenHttpAttempt(attempt, L"POST", host, port, path, strategy, "OAuth", kHttpTimeouts,
                       error)) {
    return std::nullopt;
  }
  HINTERNET request = attempt.request.get();
  WinHttpAddRequestHeaders(request, L"Content-Type: application/x-www-form-urlencoded\r\n",
                           static_cast<DWORD>(-1L), WINHTTP_ADDREQ_FLAG_ADD);
  // The status matters only for a proxy's 407: an OAuth error answer (400, 401) is still the
  // answer, and its body tells what went wrong.
  if (!SendHttpAttempt(attempt, body, "OAuth", false, error)) return std::nullopt;

  // A body cut short keeps what arrived: the JSON reading of the caller refuses a partial text.
  std::string response;
  for (;;) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request, &available)) {
      Logger::Error("  WinHttpQueryDataAvailable failed");
      break;
    }
    if (available == 0) break;
    std::vector<char> chunk(static_cast<size_t>(available) + 1, '\0');
    DWORD read = 0;
    if (!WinHttpReadData(request, chunk.data(), available, &read)) {
      Logger::Error("  WinHttpReadData failed");
      break;
    }
    if (read == 0) break;
    response.append(chunk.data(), read);
  }
  Logger::Info("  HTTP response received: " + std::to_string(response.size()) + " bytes");
  return response;
}

}  // namespace

std::optional<std::string> OAuthManager::TryHttpPost(const std::wstring& host,
                                                     const std::wstring& path,
                                                     const std::string& body, std::uint16_t port,
                                                     const ProxyStrategy& strategy,
                                                     std::uint32_t& error) {
  error = 0;
  try {
    Logger::Info("  Attempting with proxy strategy: " + strategy.name);
    return PostAttempt(host, path, body, port, strategy, error);
  } catch (const std::exception& e) {
    Logger::Error(std::string("  Exception in TryHttpPost: ") + e.what());
  } catch (...) {
    Logger::Error("  Unknown exception in TryHttpPost");
  }
  return std::nullopt;
}

std::optional<std::string> OAuthManager::HttpPost(const std::wstring& host,
                                                  const std::wstring& path,
                                                  const std::string& body,
                                                  std::uint16_t port) const {
  const std::string host_text = WideToUtf8(host);
  Logger::Info("Making HTTP POST request to " + host_text + ":" + std::to_string(port) +
               WideToUtf8(path));
  Logger::Info("Request body: " + RedactFormBodyForLog(body));
  const std::vector<ProxyStrategy> strategies = BuildProxyStrategies();
  for (size_t i = 0; i < strategies.size(); ++i) {
    std::uint32_t error = 0;
    std::optional<std::string> answer = TryHttpPost(host, path, body, port, strategies[i], error);
    if (answer) {
      Logger::Info("OAuth HTTP POST succeeded with strategy: " + strategies[i].name);
      return answer;
    }
    // Every failure moves on, whatever its number: an attempt only fails without any HTTP
    // answer, and another route may still reach the service.
    if (i + 1 < strategies.size()) {
      Logger::Warning(strategies[i].name + " failed with " + WinHttpErrorName(error) +
                      ", trying next strategy: " + strategies[i + 1].name);
    }
  }
  Logger::Error("All HTTP POST strategies failed for " + host_text +
                " - possible network/DNS issue (VPN disconnect, corporate proxy change, "
                "firewall blocking direct traffic)");
  return std::nullopt;
}

}  // namespace kelvaro
