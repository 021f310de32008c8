#include "browser/page_fetcher.h"

#include <winhttp.h>

#include "core/encoding.h"
#include "core/unique_handle.h"

namespace kelvaro::browser {
namespace {

struct InternetHandleTraits {
  using Type = HINTERNET;
  static Type Invalid() noexcept { return nullptr; }
  static void Close(Type h) noexcept { WinHttpCloseHandle(h); }
};

using Internet = UniqueHandle<InternetHandleTraits>;

constexpr int kResolveTimeoutMs = 30000;
constexpr int kConnectTimeoutMs = 30000;
constexpr int kSendTimeoutMs = 60000;
constexpr int kReceiveTimeoutMs = 90000;

FetchResult Failure() {
  FetchResult r;
  r.error = GetLastError();
  if (r.error == 0) r.error = ERROR_WINHTTP_INTERNAL_ERROR;
  return r;
}

std::wstring QueryHeader(HINTERNET request, DWORD info, DWORD* index) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size, index);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size, index)) return {};
  value.resize(size / sizeof(wchar_t));
  return value;
}

}  // namespace

FetchResult FetchPage(const FetchRequest& request) {
  const Url& url = request.url;
  Internet session(WinHttpOpen(L"Veltra Windows Client/1.0", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return Failure();
  WinHttpSetTimeouts(session.get(), kResolveTimeoutMs, kConnectTimeoutMs, kSendTimeoutMs, kReceiveTimeoutMs);

  Internet connection(WinHttpConnect(session.get(), Utf8ToWide(url.host).c_str(),
                                     static_cast<INTERNET_PORT>(url.port), 0));
  if (!connection) return Failure();

  const std::wstring verb = Utf8ToWide(request.method);
  const std::wstring path = Utf8ToWide(url.PathAndQuery());
  Internet handle(WinHttpOpenRequest(connection.get(), verb.c_str(), path.c_str(), nullptr,
                                     WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                     url.IsSecure() ? WINHTTP_FLAG_SECURE : 0));
  if (!handle) return Failure();

  // The browser decides about every redirect itself; cookies are its own jar's.
  DWORD redirects = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(handle.get(), WINHTTP_OPTION_REDIRECT_POLICY, &redirects, sizeof redirects);
  DWORD features = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS;
  WinHttpSetOption(handle.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
  // A silent server must not hold the navigation longer than the receive time-out.
  DWORD receive = kReceiveTimeoutMs;
  WinHttpSetOption(handle.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &receive, sizeof receive);
  WinHttpSetOption(handle.get(), WINHTTP_OPTION_RECEIVE_TIMEOUT, &receive, sizeof receive);

  std::wstring headers;
  if (!request.cookie_header.empty()) headers += L"Cookie: " + Utf8ToWide(request.cookie_header) + L"\r\n";
  if (!request.content_type.empty()) headers += L"Content-Type: " + Utf8ToWide(request.content_type) + L"\r\n";

  void* body = request.body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(request.body.data());
  const DWORD body_size = static_cast<DWORD>(request.body.size());
  if (!WinHttpSendRequest(handle.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                          headers.empty() ? 0 : static_cast<DWORD>(-1L), body, body_size, body_size, 0) ||
      !WinHttpReceiveResponse(handle.get(), nullptr)) {
    return Failure();
  }

  FetchResult result;
  DWORD status = 0;
  DWORD size = sizeof status;
  WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  result.status = static_cast<int>(status);
  result.location = WideToUtf8(QueryHeader(handle.get(), WINHTTP_QUERY_LOCATION, WINHTTP_NO_HEADER_INDEX));
  for (DWORD index = 0;;) {
    const DWORD before = index;
    const std::wstring cookie = QueryHeader(handle.get(), WINHTTP_QUERY_SET_COOKIE, &index);
    if (cookie.empty() || index == before) break;
    result.set_cookies.push_back(WideToUtf8(cookie));
  }

  // Pages of a sign-in service are small; a bound keeps a runaway answer from filling memory.
  constexpr size_t kMaxBody = 4 * 1024 * 1024;
  for (;;) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(handle.get(), &available)) return Failure();
    if (available == 0) break;
    const size_t old = result.body.size();
    if (old + available > kMaxBody) break;
    result.body.resize(old + available);
    DWORD read = 0;
    if (!WinHttpReadData(handle.get(), result.body.data() + old, available, &read)) return Failure();
    result.body.resize(old + read);
    if (read == 0) break;
  }
  return result;
}

}  // namespace kelvaro::browser
