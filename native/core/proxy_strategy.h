#pragma once
// The routes a request may take to a server behind corporate proxies, VPNs and proxy
// auto-configuration. The list is built afresh for every request from the user's Internet Options,
// so a change of the user's settings takes effect at the next request. The loop over the list
// belongs to the callers (the API client and the OAuth token requests), which decide when to move
// on; every piece here is usable on its own.

#include <windows.h>
#include <winhttp.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kelvaro {

// One way of reaching the server: the WinHTTP access type of its session and, for a named proxy,
// the proxy and bypass lists; or a proxy resolved per request from a script (or by detection).
struct ProxyStrategy {
  std::uint32_t access_type = WINHTTP_ACCESS_TYPE_NO_PROXY;  // 3 named, 1 none, 4 automatic, 0 default
  std::wstring proxy;        // proxy list for a named proxy, else empty
  std::wstring bypass;       // bypass list for a named proxy, else empty
  bool resolve_per_request = false;
  std::wstring pac_url;      // script address for per-request resolution; empty: automatic detection
  std::string name;          // for log lines
};

// In order of trial: the user's manual proxy and the user's script when the Internet Options name
// them, then always "WPAD_AUTOMATIC", "MACHINE_WINHTTP_PROXY", "DIRECT" (3 to 5 entries).
std::vector<ProxyStrategy> BuildProxyStrategies();

// A synchronous WinHTTP session for the strategy with the user agent "Veltra Windows Client/1.0",
// or null (the caller reads GetLastError).
HINTERNET OpenWinHttpSession(const ProxyStrategy& strategy);

// For a strategy that resolves per request, resolves the proxy of "https://host[:port]path" and
// sets it on the request. True when the request may be sent; false after a failed resolution with
// `error` set to a retryable number (12167 stands in for any other), so callers move on.
bool ApplyProxyForRequest(HINTERNET session, HINTERNET request, const ProxyStrategy& strategy,
                          const std::wstring& host, std::uint16_t port, const std::wstring& path,
                          std::uint32_t& error);

// After a 407 response: answers once per attempt with the logged-on user's credentials through
// Negotiate or NTLM. `auth_attempts` counts the answers of this attempt (start at 0). True when the
// request is to be sent again.
bool HandleProxyAuthRequired(HINTERNET request, std::int32_t& auth_attempts);

}  // namespace kelvaro
