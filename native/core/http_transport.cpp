/*
 * Runs one WinHTTP request over one proxy strategy. OpenHttpAttempt creates the session,
 * connection and HTTPS request in an HttpAttempt, with timeouts and the strategy's proxy, and
 * SendHttpAttempt sends it, sending again while a 407 is handled by the proxy authentication code.
 * The service-call path, TryWinHttpRequest through Attempt, adds the bearer token, reads the body
 * and checks it against Content-Length, returning the body only for a complete 200 answer. Every
 * log line measures elapsed time from the attempt's start, and `error` reports the failing WinHTTP
 * code, 0 for a non-200 status.
 */
#include "core/http_transport.h"

#include <cwchar>
#include <exception>

#include "core/encoding.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "core/winhttp_handle.h"

namespace kelvaro {
namespace {

using Clock = std::chrono::steady_clock;

// Elapsed time since the attempt began, as "[+120ms]".
std::string Mark(Clock::time_point start) { return "[+" + std::to_string(ElapsedMs(start)) + "ms]"; }

// One log line per failed call: its name, elapsed time, the error's name and numeric code.
std::string Failure(const char* call, Clock::time_point start, std::uint32_t error) {
  return std::string("  ") + call + " failed " + Mark(start) + ": " + WinHttpErrorName(error) +
         " (code=" + std::to_string(error) + ")";
}

bool HasLineBreak(std::wstring_view text) {
  // The three-character view keeps the NUL, which a plain literal would end at.
  return text.find_first_of(std::wstring_view(L"\r\n\0", 3)) != std::wstring_view::npos;
}

// Steps of one attempt after its first log line; handles close on every return, request first.
std::optional<std::string> Attempt(const std::wstring& verb, const std::wstring& host,
                                   const std::wstring& path, const std::string& body,
                                   const std::string& access_token, std::uint16_t port,
                                   const ProxyStrategy& strategy, std::uint32_t& error,
                                   const HttpTimeouts& timeouts, Clock::time_point start) {
  // A value read from the service or the store must not be able to add headers or change the
  // request line.
  if (!IsSafeHeaderValue(access_token) || HasLineBreak(path)) {
    Logger::Error("  [ApiClient] Access token or path contains CR, LF or NUL - request refused");
    return std::nullopt;
  }

  // Start time set before opening, so every log line measures from TryWinHttpRequest's start.
  HttpAttempt attempt;
  attempt.start = start;
  if (!OpenHttpAttempt(attempt, verb, host, port, path, strategy, "ApiClient", timeouts, error)) {
    return std::nullopt;
  }
  HINTERNET request = attempt.request.get();

  const std::wstring authorization = L"Authorization: Bearer " + Utf8ToWide(access_token);
  WinHttpAddRequestHeaders(request, authorization.c_str(), static_cast<DWORD>(-1L),
                           WINHTTP_ADDREQ_FLAG_ADD);
  // Only POST gets a JSON content type; any other verb is sent with an empty body below.
  const bool post = verb == L"POST";
  if (post) {
    WinHttpAddRequestHeaders(request, L"Content-Type: application/json",
                             static_cast<DWORD>(-1L), WINHTTP_ADDREQ_FLAG_ADD);
  }
  const std::optional<DWORD> answered =
      SendHttpAttempt(attempt, post ? body : std::string(), "ApiClient", true, error);
  if (!answered) return std::nullopt;
  const DWORD status = *answered;

  // A body cut off on the way is not the answer when the status is 200: a short signature or a
  // partial JSON text must not pass for a complete one. Any other status decides by itself, and
  // what was read of its body is only shown.
  std::string response;
  std::string cut_off;  // the log line saying why the body is incomplete
  // A failed query or read records why the body stopped; a zero count ends it normally.
  for (;;) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request, &available)) {
      cut_off = Failure("WinHttpQueryDataAvailable", start, GetLastError());
      break;
    }
    if (available == 0) break;
    std::string chunk(available, '\0');
    DWORD read = 0;
    if (!WinHttpReadData(request, chunk.data(), available, &read)) {
      cut_off = Failure("WinHttpReadData", start, GetLastError());
      break;
    }
    if (read == 0) break;
    response.append(chunk.data(), read);
  }
  // Where the connection ends early without a read failing (as under Wine), the announced length
  // tells.
  wchar_t announced[32] = {};
  // The size is given in bytes, as the call expects; 32 wide characters hold any decimal length.
  DWORD announced_size = sizeof announced;
  // Checked only when no read failed and the header exists: an announced 1200 with 900 bytes read
  // logs "900 of 1200 bytes".
  if (cut_off.empty() &&
      WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                          announced, &announced_size, WINHTTP_NO_HEADER_INDEX) &&
      std::wcstoull(announced, nullptr, 10) != response.size()) {
    cut_off = "  Response body incomplete " + Mark(start) + ": " + std::to_string(response.size()) + " of " +
              WideToUtf8(announced) + " bytes";
  }
  if (status == 200 && !cut_off.empty()) {
    // The request reached the service and was answered, so no other route may send it again (a
    // second signature of the same hash): an error of its own that no strategy loop retries,
    // whatever the failed read reported (a connection error would be).
    error = ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
    Logger::Error(cut_off);
    return std::nullopt;
  }
  Logger::Info("  Response Length: " + std::to_string(response.size()) + " bytes");

  if (status == 200) return response;
  Logger::Error("  HTTP request failed with status: " + std::to_string(status));
  Logger::Error("  Response body: " + BodyForLog(response));
  // A status answer is the service's own result, so no WinHTTP error is reported.
  error = 0;
  return std::nullopt;
}

}  // namespace

bool OpenHttpAttempt(HttpAttempt& attempt, const std::wstring& verb, const std::wstring& host,
                     std::uint16_t port, const std::wstring& path, const ProxyStrategy& strategy,
                     std::string_view tag, const HttpTimeouts& timeouts, std::uint32_t& error) {
  // Every failure takes the thread's last error at once, before another call can overwrite it.
  attempt.session.reset(OpenWinHttpSession(strategy));
  if (!attempt.session) {
    error = GetLastError();
    Logger::Error(Failure("WinHttpOpen", attempt.start, error));
    return false;
  }
  ApplyHttpTimeouts(attempt.session.get(), nullptr, timeouts);

  Logger::Info("  [" + std::string(tag) + "] Connecting " + Mark(attempt.start) + "...");
  attempt.connection.reset(WinHttpConnect(attempt.session.get(), host.c_str(), port, 0));
  if (!attempt.connection) {
    error = GetLastError();
    Logger::Error(Failure("WinHttpConnect", attempt.start, error));
    return false;
  }

  // Always HTTPS with the system's certificate validation, whatever the caller's address said.
  attempt.request.reset(WinHttpOpenRequest(attempt.connection.get(), verb.c_str(), path.c_str(),
                                           nullptr, WINHTTP_NO_REFERER,
                                           WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
  if (!attempt.request) {
    error = GetLastError();
    Logger::Error("  WinHttpOpenRequest failed: " + WinHttpErrorName(error));
    return false;
  }
  ApplyHttpTimeouts(nullptr, attempt.request.get(), timeouts);

  // The proxy is applied last; its result is the attempt's result.
  return ApplyProxyForRequest(attempt.session.get(), attempt.request.get(), strategy, host, port,
                              path, error);
}

std::optional<DWORD> SendHttpAttempt(HttpAttempt& attempt, const std::string& body,
                                     std::string_view tag, bool log_status, std::uint32_t& error) {
  HINTERNET request = attempt.request.get();
  DWORD status = 0;
  // Carried across rounds of the loop so HandleProxyAuthRequired sees how many 407 answers came
  // before.
  std::int32_t auth_attempts = 0;
  for (;;) {
    const auto length = static_cast<DWORD>(body.size());
    LPVOID data = body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data());
    // The length is given both as this call's data and as the total, so the whole body goes in one
    // call.
    if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, data, length, length, 0)) {
      error = GetLastError();
      Logger::Error(Failure("WinHttpSendRequest", attempt.start, error));
      return std::nullopt;
    }
    Logger::Info("  [" + std::string(tag) + "] Request sent " + Mark(attempt.start) +
                 ", waiting response...");
    if (!WinHttpReceiveResponse(request, nullptr)) {
      error = GetLastError();
      Logger::Error(Failure("WinHttpReceiveResponse", attempt.start, error));
      return std::nullopt;
    }
    // Reset each round; a failed status query leaves 0, which ends the loop as a non-407 status.
    status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
      status = 0;
    }
    if (log_status) {
      Logger::Info("  Status Code: " + std::to_string(status) + " [total " +
                   std::to_string(ElapsedMs(attempt.start)) + "ms]");
    }
    // Sends again only after a 407 that HandleProxyAuthRequired handles; any other status ends the
    // loop.
    if (status != 407 || !HandleProxyAuthRequired(request, auth_attempts)) break;
  }
  return status;
}

bool IsSafeHeaderValue(const std::string& value) {
  // The explicit length keeps NUL among the refused characters.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

// Either handle may be null to set only the other; failures are logged and reported in the result,
// and nothing else is undone.
bool ApplyHttpTimeouts(HINTERNET session, HINTERNET request, const HttpTimeouts& timeouts) {
  bool ok = true;
  if (session != nullptr &&
      !WinHttpSetTimeouts(session, timeouts.resolve_ms, timeouts.connect_ms, timeouts.send_ms,
                          timeouts.receive_ms)) {
    Logger::Warning("  WinHttpSetTimeouts failed (code=" + std::to_string(GetLastError()) + ")");
    ok = false;
  }
  if (request != nullptr) {
    // The same receive limit is set on both the response-wait and the data-read option of the
    // request.
    DWORD receive = static_cast<DWORD>(timeouts.receive_ms);
    for (const DWORD option : {static_cast<DWORD>(WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT),
                               static_cast<DWORD>(WINHTTP_OPTION_RECEIVE_TIMEOUT)}) {
      if (!WinHttpSetOption(request, option, &receive, sizeof receive)) {
        Logger::Warning("  WinHttpSetOption(receive timeout " + std::to_string(option) +
                        ") failed (code=" + std::to_string(GetLastError()) + ")");
        ok = false;
      }
    }
  }
  return ok;
}

std::optional<std::string> TryWinHttpRequest(const std::wstring& verb, const std::wstring& host,
                                             const std::wstring& path, const std::string& body,
                                             const std::string& access_token, std::uint16_t port,
                                             const ProxyStrategy& strategy, std::uint32_t& error) {
  // Same request with the default timeouts.
  return TryWinHttpRequest(verb, host, path, body, access_token, port, strategy, error,
                           kHttpTimeouts);
}

std::optional<std::string> TryWinHttpRequest(const std::wstring& verb, const std::wstring& host,
                                             const std::wstring& path, const std::string& body,
                                             const std::string& access_token, std::uint16_t port,
                                             const ProxyStrategy& strategy, std::uint32_t& error,
                                             const HttpTimeouts& timeouts) {
  // Cleared first so that a success leaves 0.
  error = 0;
  const auto start = Clock::now();
  try {
    // The token itself is never logged, only whether it is empty.
    Logger::Info("  [ApiClient] Attempting " + WideToUtf8(verb) + " with proxy strategy: " +
                 strategy.name + " (token=" + (access_token.empty() ? "<empty>" : "[REDACTED]") +
                 ")");
    return Attempt(verb, host, path, body, access_token, port, strategy, error, timeouts, start);
  } catch (const std::exception& e) {
    Logger::Error(std::string("  Exception in TryWinHttpRequest: ") + e.what());
  } catch (...) {
    Logger::Error("  Unknown exception in TryWinHttpRequest");
  }
  return std::nullopt;
}

}  // namespace kelvaro
