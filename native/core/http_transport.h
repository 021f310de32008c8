#pragma once
// One HTTPS attempt with one proxy strategy: the API client's single try, and the reference that
// the OAuth token requests follow. Every request is HTTPS with the system's certificate
// validation, synchronous on the calling thread.

#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/proxy_strategy.h"
#include "core/winhttp_errors.h"
#include "core/winhttp_handle.h"

namespace kelvaro {

// Time-outs of one attempt, in milliseconds.
struct HttpTimeouts {
  int resolve_ms;
  int connect_ms;
  int send_ms;
  int receive_ms;
};

// The time-outs of every request the system sends.
inline constexpr HttpTimeouts kHttpTimeouts{30000, 30000, 60000, 90000};

// Sets the time-outs on the session and, because the session's values alone do not bound a
// silent server everywhere, the receive time-outs on the request as well. False when WinHTTP
// refused one of them (logged; the request can still be sent with WinHTTP's own bounds).
bool ApplyHttpTimeouts(HINTERNET session, HINTERNET request, const HttpTimeouts& timeouts);

// One attempt: "GET" or "POST" of `body` to https://host:port/path with "Authorization: Bearer "
// and the token, over `strategy`. Gives the response body when the server answered 200. `error`
// is the Windows error number of the WinHTTP call that failed, 0 when none failed (also when the
// server answered another status). A 200 answer whose body is cut short (a read fails, or fewer
// bytes than its Content-Length) gives ERROR_WINHTTP_INVALID_SERVER_RESPONSE, which is not
// retryable: the request was answered. A token holding CR or LF is refused before anything is sent.
std::optional<std::string> TryWinHttpRequest(const std::wstring& verb, const std::wstring& host,
                                             const std::wstring& path, const std::string& body,
                                             const std::string& access_token, std::uint16_t port,
                                             const ProxyStrategy& strategy, std::uint32_t& error);

// The same attempt with other time-outs; the system itself always uses kHttpTimeouts (the form
// above). Tests use it to show a short bound against a silent server.
std::optional<std::string> TryWinHttpRequest(const std::wstring& verb, const std::wstring& host,
                                             const std::wstring& path, const std::string& body,
                                             const std::string& access_token, std::uint16_t port,
                                             const ProxyStrategy& strategy, std::uint32_t& error,
                                             const HttpTimeouts& timeouts);

// True when a value may go into a request line or header unchanged: no CR, LF or NUL.
bool IsSafeHeaderValue(const std::string& value);

// The steps that every attempt shares, for the attempts of other callers (the OAuth token
// requests) that differ only in their headers, progress lines and answer rules. `tag` names the
// caller in the progress lines ("ApiClient", "OAuth").

// The WinHTTP handles of one attempt, closed request first, and its start for the "[+n ms]"
// time marks.
struct HttpAttempt {
  UniqueInternet session;
  UniqueInternet connection;
  UniqueInternet request;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

// Up to a request ready for its headers: a session for the strategy with the time-outs, the
// connection ("  [<tag>] Connecting [+n ms]..."), the request (always HTTPS with the system's
// certificate validation) and the strategy's per-request proxy. False with `error` set and the
// failure logged.
bool OpenHttpAttempt(HttpAttempt& attempt, const std::wstring& verb, const std::wstring& host,
                     std::uint16_t port, const std::wstring& path, const ProxyStrategy& strategy,
                     std::string_view tag, const HttpTimeouts& timeouts, std::uint32_t& error);

// Sends the request with `body` (nothing when empty) and waits for the answer
// ("  [<tag>] Request sent [+n ms], waiting response..."), once more after a proxy's 407 when
// HandleProxyAuthRequired answers it. The status (0 when unreadable; with `log_status` also
// logged as "  Status Code: "), or nothing after a failed send or receive (`error` set, logged).
std::optional<DWORD> SendHttpAttempt(HttpAttempt& attempt, const std::string& body,
                                     std::string_view tag, bool log_status, std::uint32_t& error);

}  // namespace kelvaro
