// The token requests' transport: a form POST over the proxy strategies, one attempt each,
// until one gets any HTTP answer. The pieces (strategy list, session, proxy resolution, 407
// answer, error names, time-outs) are the core transport's.
#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <exception>
#include <vector>

#include "core/encoding.h"
#include "core/http_transport.h"
#include "core/logger.h"
#include "core/proxy_strategy.h"
#include "core/winhttp_errors.h"
#include "core/winhttp_handle.h"
#include "host/oauth_log_redaction.h"
#include "host/oauth_manager.h"

namespace kelvaro {
namespace {

using Clock = std::chrono::steady_clock;

std::string Mark(Clock::time_point start) { return "[+" + std::to_string(ElapsedMs(start)) + "ms]"; }

std::string Failure(const char* call, Clock::time_point start, std::uint32_t error) {
  return std::string("  ") + call + " failed " + Mark(start) + ": " + WinHttpErrorName(error) +
         " (code=" + std::to_string(error) + ")";
}

std::optional<std::string> PostAttempt(const std::wstring& host, const std::wstring& path,
                                       const std::string& body, std::uint16_t port,
                                       const ProxyStrategy& strategy, std::uint32_t& error,
                                       Clock::time_point start) {
  UniqueInternet session(OpenWinHttpSession(strategy));
  if (!session) {
    error = GetLastError();
    Logger::Error(Failure("WinHttpOpen", start, error));
    return std::nullopt;
  }
  ApplyHttpTimeouts(session.get(), nullptr, kHttpTimeouts);

  Logger::Info("  [OAuth] Connecting " + Mark(start) + "...");
  UniqueInternet connection(WinHttpConnect(session.get(), host.c_str(), port, 0));
  if (!connection) {
    error = GetLastError();
    Logger::Error(Failure("WinHttpConnect", start, error));
    return std::nullopt;
  }
  // HTTPS with the system's certificate validation in every environment.
  UniqueInternet request(WinHttpOpenRequest(connection.get(), L"POST", path.c_str(), nullptr,
                                            WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                            WINHTTP_FLAG_SECURE));
  if (!request) {
    error = GetLastError();
    Logger::Error("  WinHttpOpenRequest failed: " + WinHttpErrorName(error));
    return std::nullopt;
  }
  ApplyHttpTimeouts(nullptr, request.get(), kHttpTimeouts);
  if (!ApplyProxyForRequest(session.get(), request.get(), strategy, host, port, path, error)) {
    return std::nullopt;
  }
  WinHttpAddRequestHeaders(request.get(), L"Content-Type: application/x-www-form-urlencoded\r\n",
                           static_cast<DWORD>(-1L), WINHTTP_ADDREQ_FLAG_ADD);

  std::int32_t auth_attempts = 0;
  for (;;) {
    const auto length = static_cast<DWORD>(body.size());
    LPVOID data = body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data());
    if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, data, length, length,
                            0)) {
      error = GetLastError();
      Logger::Error(Failure("WinHttpSendRequest", start, error));
      return std::nullopt;
    }
    Logger::Info("  [OAuth] Request sent " + Mark(start) + ", waiting response...");
    if (!WinHttpReceiveResponse(request.get(), nullptr)) {
      error = GetLastError();
      Logger::Error(Failure("WinHttpReceiveResponse", start, error));
      return std::nullopt;
    }
    // The status matters only for a proxy's 407: an OAuth error answer (400, 401) is still the
    // answer, and its body tells what went wrong.
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
      status = 0;
    }
    if (status != 407 || !HandleProxyAuthRequired(request.get(), auth_attempts)) break;
  }

  // A body cut short keeps what arrived: the JSON reading of the caller refuses a partial text.
  std::string response;
  for (;;) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request.get(), &available)) {
      Logger::Error("  WinHttpQueryDataAvailable failed");
      break;
    }
    if (available == 0) break;
    std::vector<char> chunk(static_cast<size_t>(available) + 1, '\0');
    DWORD read = 0;
    if (!WinHttpReadData(request.get(), chunk.data(), available, &read)) {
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
  const auto start = Clock::now();
  try {
    Logger::Info("  Attempting with proxy strategy: " + strategy.name);
    return PostAttempt(host, path, body, port, strategy, error, start);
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
