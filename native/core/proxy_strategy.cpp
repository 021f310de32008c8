/*
 * Turns the user's Internet Options into an ordered list of WinHTTP proxy strategies and supplies
 * the steps a caller runs for one of them. OpenWinHttpSession comes first, ApplyProxyForRequest
 * once the request handle exists and before it is sent, and HandleProxyAuthRequired only after a
 * 407 answer. All these steps share is the ProxyStrategy value and, for proxy authentication, the
 * caller's counter; nothing is kept between calls.
 */
#include "core/proxy_strategy.h"

#include <cstdio>

#include "core/encoding.h"
#include "core/logger.h"
#include "core/winhttp_handle.h"
#include "core/winhttp_errors.h"

namespace kelvaro {
namespace {

constexpr wchar_t kUserAgent[] = L"Veltra Windows Client/1.0";

// Null and an empty text count alike as "not configured".
bool IsEmpty(LPCWSTR text) { return text == nullptr || *text == L'\0'; }

// Sets only the access type and name. proxy and bypass stay empty, so OpenWinHttpSession passes
// the no-proxy-name and no-bypass constants.
ProxyStrategy Automatic(std::uint32_t access_type, const char* name) {
  ProxyStrategy s;
  s.access_type = access_type;
  s.name = name;
  return s;
}

}  // namespace

std::vector<ProxyStrategy> BuildProxyStrategies() {
  std::vector<ProxyStrategy> strategies;
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (WinHttpGetIEProxyConfigForCurrentUser(&config)) {
    UniqueGlobalString auto_config_url(config.lpszAutoConfigUrl);
    UniqueGlobalString proxy(config.lpszProxy);
    UniqueGlobalString bypass(config.lpszProxyBypass);
    if (!IsEmpty(proxy.get())) {
      ProxyStrategy s;
      s.access_type = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
      // The wstring takes a copy of the text, so the strategy does not depend on the string
      // WinHTTP returned.
      s.proxy = proxy.get();
      if (bypass) s.bypass = bypass.get();
      s.name = "USER_MANUAL_PROXY(" + WideToUtf8(s.proxy) + ")";
      strategies.push_back(std::move(s));
    }
    if (!IsEmpty(auto_config_url.get())) {
      ProxyStrategy s;
      // The session itself goes direct; for this strategy the proxy comes per request from the
      // script, in ApplyProxyForRequest.
      s.access_type = WINHTTP_ACCESS_TYPE_NO_PROXY;
      s.resolve_per_request = true;
      s.pac_url = auto_config_url.get();
      s.name = "USER_PAC(" + WideToUtf8(s.pac_url) + ")";
      strategies.push_back(std::move(s));
    }
    // Logged only when the options name neither a proxy nor a script and automatic detection is
    // off.
    if (strategies.empty() && !config.fAutoDetect) {
      Logger::Info("  [Proxy] User Internet Options: no proxy configured (direct)");
    }
  } else {
    Logger::Warning("  [Proxy] WinHttpGetIEProxyConfigForCurrentUser failed (code=" +
                    std::to_string(GetLastError()) +
                    ") - no user proxy config available (service context?)");
  }
  // Appended in every case, also after a failed read of the options. The list therefore ends with
  // these three, and holds five when both a manual proxy and a script are set.
  strategies.push_back(Automatic(WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, "WPAD_AUTOMATIC"));
  strategies.push_back(Automatic(WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, "MACHINE_WINHTTP_PROXY"));
  strategies.push_back(Automatic(WINHTTP_ACCESS_TYPE_NO_PROXY, "DIRECT"));
  return strategies;
}

HINTERNET OpenWinHttpSession(const ProxyStrategy& strategy) {
  // The final 0 leaves out WINHTTP_FLAG_ASYNC, so the session is synchronous.
  return WinHttpOpen(kUserAgent, strategy.access_type,
                     strategy.proxy.empty() ? WINHTTP_NO_PROXY_NAME : strategy.proxy.c_str(),
                     strategy.bypass.empty() ? WINHTTP_NO_PROXY_BYPASS : strategy.bypass.c_str(), 0);
}

bool ApplyProxyForRequest(HINTERNET session, HINTERNET request, const ProxyStrategy& strategy,
                          const std::wstring& host, std::uint16_t port, const std::wstring& path,
                          std::uint32_t& error) {
  // Strategies whose session already fixes the route need nothing per request.
  if (!strategy.resolve_per_request) return true;

  WINHTTP_AUTOPROXY_OPTIONS options{};
  // In this file only the user's script strategy resolves per request, so pac_url is set there.
  // The detection branch serves a per-request strategy without a script.
  if (!strategy.pac_url.empty()) {
    options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = strategy.pac_url.c_str();
  } else {
    options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  // A script server inside the company may ask for the user's logon.
  options.fAutoLogonIfChallenged = TRUE;

  std::wstring url = L"https://" + host;
  if (port != 443) url += L":" + std::to_wstring(port);
  url += path;

  WINHTTP_PROXY_INFO info{};
  if (!WinHttpGetProxyForUrl(session, url.c_str(), &options, &info)) {
    error = GetLastError();
    Logger::Warning("  [Proxy] PAC resolution failed: " + WinHttpErrorName(error) + " (code=" +
                    std::to_string(error) + ") - skipping this strategy");
    // Whatever went wrong with the script, this strategy is done and the next may work.
    if (!IsRetryableWinHttpError(error)) error = ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT;
    return false;
  }
  UniqueGlobalString resolved_proxy(info.lpszProxy);
  UniqueGlobalString resolved_bypass(info.lpszProxyBypass);
  // An empty proxy from the script means a direct connection for this URL.
  if (!IsEmpty(resolved_proxy.get())) {
    Logger::Info("  [Proxy] PAC resolved proxy: " + WideToUtf8(resolved_proxy.get()));
  } else {
    Logger::Info("  [Proxy] PAC resolved: DIRECT for this URL");
  }
  // A failure here is only logged and the request still goes out, over the session's route, which
  // is direct for the user's script strategy.
  if (!WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &info, sizeof info)) {
    Logger::Warning("  [Proxy] Failed to apply PAC proxy to request (code=" +
                    std::to_string(GetLastError()) + ")");
  }
  return true;
}

bool HandleProxyAuthRequired(HINTERNET request, std::int32_t& auth_attempts) {
  // Answers once per attempt: a second 407 after credentials were set means the proxy rejected
  // them, and sending again would repeat forever.
  if (auth_attempts >= 1) {
    Logger::Error("  [Proxy] 407 persists after auth attempt - proxy rejected credentials");
    return false;
  }
  DWORD supported = 0;
  DWORD first = 0;
  DWORD target = 0;
  if (!WinHttpQueryAuthSchemes(request, &supported, &first, &target)) {
    Logger::Error("  [Proxy] 407 but cannot query auth schemes (code=" +
                  std::to_string(GetLastError()) + ")");
    return false;
  }
  DWORD scheme = 0;
  const char* scheme_name = nullptr;
  // Negotiate is chosen over NTLM when the proxy offers both.
  if (supported & WINHTTP_AUTH_SCHEME_NEGOTIATE) {
    scheme = WINHTTP_AUTH_SCHEME_NEGOTIATE;
    scheme_name = "NEGOTIATE";
  } else if (supported & WINHTTP_AUTH_SCHEME_NTLM) {
    scheme = WINHTTP_AUTH_SCHEME_NTLM;
    scheme_name = "NTLM";
  } else {
    char mask[16];
    // %lx prints the mask in lower-case hexadecimal; 16 bytes hold any 32-bit mask (at most 8
    // digits and the terminating zero).
    snprintf(mask, sizeof mask, "%lx", static_cast<unsigned long>(supported));
    Logger::Error(std::string("  [Proxy] 407 with unsupported schemes (mask=0x") + mask +
                  ") - only NTLM/Negotiate auto-auth supported");
    return false;
  }
  Logger::Info(std::string("  [Proxy] 407 -> retrying with ") + scheme_name +
               " and default credentials");
  // No user name or password: WinHTTP answers with the logged-on user's credentials. Whether the
  // proxy accepts them shows in the next response, so the result is not looked at here.
  WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, scheme, nullptr, nullptr, nullptr);
  // Counted whether or not the credentials were accepted, so the next 407 of this attempt ends the
  // loop.
  ++auth_attempts;
  return true;
}

}  // namespace kelvaro
