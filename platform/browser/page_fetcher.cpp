#include "browser/page_fetcher.h"

#include <optional>

#include "core/encoding.h"
#include "core/http_transport.h"
#include "core/proxy_strategy.h"
#include "core/winhttp_errors.h"
#include "core/winhttp_handle.h"

namespace kelvaro::browser {
namespace {

// What a browser's navigation asks for: a document first, images and anything else after.
constexpr wchar_t kDocumentAccept[] =
    L"text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/*;q=0.8,"
    L"application/signed-exchange;v=b3;q=0.7";

// One header by its query number, or by its name for WINHTTP_QUERY_CUSTOM.
std::wstring QueryHeader(HINTERNET request, DWORD info, DWORD* index, const wchar_t* name = WINHTTP_HEADER_NAME_BY_INDEX) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, info, name, nullptr, &size, index);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, info, name, value.data(), &size, index)) return {};
  value.resize(size / sizeof(wchar_t));
  return value;
}

// Every line of a header that may come more than once, in order.
std::vector<std::string> AllHeaders(HINTERNET request, DWORD info, const wchar_t* name = WINHTTP_HEADER_NAME_BY_INDEX) {
  std::vector<std::string> values;
  for (DWORD index = 0;;) {
    const DWORD before = index;
    const std::wstring value = QueryHeader(request, info, &index, name);
    if (value.empty() || index == before) break;
    values.push_back(WideToUtf8(value));
  }
  return values;
}

DWORD LastErrorOr(DWORD fallback) {
  const DWORD error = GetLastError();
  return error != 0 ? error : fallback;
}

// The answer's Content-Length, when it has one.
std::optional<std::uint64_t> ContentLength(HINTERNET request) {
  const std::wstring value = QueryHeader(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_NO_HEADER_INDEX);
  if (value.empty() || value.size() > 19) return std::nullopt;
  std::uint64_t length = 0;
  for (const wchar_t c : value) {
    if (c < L'0' || c > L'9') return std::nullopt;
    length = length * 10 + static_cast<std::uint64_t>(c - L'0');
  }
  return length;
}

// Answers that carry no body whatever their headers say.
bool HasNoBody(int status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

// Hands the request handle to a cancellation for as long as it lives: Cancel may close the handle
// from another thread, and then its owner must not close it again.
class CancelAttachment {
 public:
  CancelAttachment(UniqueInternet& handle, FetchCancellation* cancellation)
      : handle_(handle), cancellation_(cancellation) {
    attached_ = cancellation_ != nullptr && cancellation_->Attach(handle_.get());
  }
  ~CancelAttachment() {
    if (attached_ && !cancellation_->Detach()) handle_.release();  // Cancel closed it
  }
  CancelAttachment(const CancelAttachment&) = delete;
  CancelAttachment& operator=(const CancelAttachment&) = delete;

  // False when the fetch was cancelled before the handle could be handed over.
  bool usable() const { return cancellation_ == nullptr || attached_; }

 private:
  UniqueInternet& handle_;
  FetchCancellation* cancellation_;
  bool attached_ = false;
};

// One try of the request over one strategy, in the same way as the system's other requests
// (its session, proxy resolution, time-outs and proxy authentication).
FetchResult TryFetch(const FetchRequest& request, const ProxyStrategy& strategy, FetchCancellation* cancellation) {
  FetchResult failed;
  const Url& url = request.url;
  UniqueInternet session(OpenWinHttpSession(strategy));
  if (!session) {
    failed.error = LastErrorOr(ERROR_WINHTTP_INTERNAL_ERROR);
    return failed;
  }
  const std::wstring host = Utf8ToWide(url.host);
  UniqueInternet connection(WinHttpConnect(session.get(), host.c_str(), static_cast<INTERNET_PORT>(url.port), 0));
  if (!connection) {
    failed.error = LastErrorOr(ERROR_WINHTTP_INTERNAL_ERROR);
    return failed;
  }
  const std::wstring verb = Utf8ToWide(request.method);
  const std::wstring path = Utf8ToWide(url.PathAndQuery());
  UniqueInternet handle(WinHttpOpenRequest(connection.get(), verb.c_str(), path.c_str(), nullptr,
                                           WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                           url.IsSecure() ? WINHTTP_FLAG_SECURE : 0));
  if (!handle) {
    failed.error = LastErrorOr(ERROR_WINHTTP_INTERNAL_ERROR);
    return failed;
  }
  const CancelAttachment attachment(handle, cancellation);
  if (!attachment.usable()) {
    failed.error = ERROR_WINHTTP_OPERATION_CANCELLED;
    return failed;
  }
  ApplyHttpTimeouts(session.get(), handle.get(), kHttpTimeouts);
  std::uint32_t proxy_error = 0;
  if (!ApplyProxyForRequest(session.get(), handle.get(), strategy, host, static_cast<std::uint16_t>(url.port), path,
                            proxy_error)) {
    failed.error = proxy_error;
    return failed;
  }
  // The browser decides about every redirect itself, and the cookies are its profile's.
  DWORD redirects = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(handle.get(), WINHTTP_OPTION_REDIRECT_POLICY, &redirects, sizeof redirects);
  DWORD features = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS;
  WinHttpSetOption(handle.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);

  std::wstring headers = std::wstring(L"Accept: ") + kDocumentAccept + L"\r\n";
  if (!request.origin_header.empty()) headers += L"Origin: " + Utf8ToWide(request.origin_header) + L"\r\n";
  if (!request.referer_header.empty()) headers += L"Referer: " + Utf8ToWide(request.referer_header) + L"\r\n";
  if (!request.cookie_header.empty()) headers += L"Cookie: " + Utf8ToWide(request.cookie_header) + L"\r\n";
  if (!request.content_type.empty()) headers += L"Content-Type: " + Utf8ToWide(request.content_type) + L"\r\n";
  void* body = request.body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(request.body.data());
  const DWORD body_size = static_cast<DWORD>(request.body.size());

  FetchResult result;
  DWORD status = 0;
  for (std::int32_t auth_attempts = 0;;) {
    if (!WinHttpSendRequest(handle.get(), headers.c_str(), static_cast<DWORD>(-1L), body, body_size, body_size, 0) ||
        !WinHttpReceiveResponse(handle.get(), nullptr)) {
      failed.error = LastErrorOr(ERROR_WINHTTP_INTERNAL_ERROR);
      return failed;
    }
    DWORD size = sizeof status;
    WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    if (status != HTTP_STATUS_PROXY_AUTH_REQ || !HandleProxyAuthRequired(handle.get(), auth_attempts)) break;
  }
  result.status = static_cast<int>(status);
  result.location = WideToUtf8(QueryHeader(handle.get(), WINHTTP_QUERY_LOCATION, WINHTTP_NO_HEADER_INDEX));
  result.set_cookies = AllHeaders(handle.get(), WINHTTP_QUERY_SET_COOKIE);
  for (const std::string& policy : AllHeaders(handle.get(), WINHTTP_QUERY_CUSTOM, L"Referrer-Policy")) {
    if (!result.referrer_policy.empty()) result.referrer_policy += ", ";
    result.referrer_policy += policy;
  }

  // An answer is shown whole or not at all: a page cut short may lack the end of its form (its
  // button), and one over the bound is no sign-in page.
  const std::optional<std::uint64_t> announced = HasNoBody(result.status) ? std::nullopt : ContentLength(handle.get());
  if (announced && *announced > kMaxPageBytes) {
    result.body_state = BodyState::kOverBound;
    return result;
  }
  for (;;) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(handle.get(), &available)) {
      failed.error = LastErrorOr(ERROR_WINHTTP_INTERNAL_ERROR);
      return failed;
    }
    if (available == 0) break;
    const size_t old = result.body.size();
    if (old + available > kMaxPageBytes) {
      result.body_state = BodyState::kOverBound;
      result.body.clear();
      return result;
    }
    result.body.resize(old + available);
    DWORD read = 0;
    if (!WinHttpReadData(handle.get(), result.body.data() + old, available, &read)) {
      failed.error = LastErrorOr(ERROR_WINHTTP_INTERNAL_ERROR);
      return failed;
    }
    result.body.resize(old + read);
    if (read == 0) break;
  }
  // Wine ends a body that the server's closing cut short as if it were whole.
  if (announced && result.body.size() < *announced) result.body_state = BodyState::kCutShort;
  return result;
}

}  // namespace

WebErrorStatus StatusForFetchError(std::uint32_t error) {
  switch (error) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return WebErrorStatus::kHostNameNotResolved;
    case ERROR_WINHTTP_CANNOT_CONNECT: return WebErrorStatus::kCannotConnect;
    // A connection the server resets (or closes in the middle of the exchange). Windows reports
    // 12030; Wine passes the socket's WSAECONNRESET on, also for a server that closes the
    // connection cleanly without answering.
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case 12031:  // the connection reset of the older Internet functions, which WinHTTP may report
    case WSAECONNRESET: return WebErrorStatus::kConnectionReset;
    // What came back is no HTTP answer: nothing at all (the server closed the connection
    // without answering; Wine also reads some resets this way) or bytes that are not one.
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return WebErrorStatus::kInvalidServerResponse;
    case ERROR_WINHTTP_TIMEOUT:
    case WAIT_TIMEOUT:
    case WSAETIMEDOUT: return WebErrorStatus::kTimeout;  // as Wine reports a receive time-out
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID: return WebErrorStatus::kCertificateNameMismatch;
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID: return WebErrorStatus::kCertificateExpired;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CA: return WebErrorStatus::kCertificateInvalid;
    case ERROR_WINHTTP_OPERATION_CANCELLED: return WebErrorStatus::kOperationCanceled;
    default: return WebErrorStatus::kUnknown;
  }
}

bool MayTryAnotherRoute(RouteRetry rule, std::uint32_t error) {
  switch (error) {
    // Nothing went out: the name of the server (or of the proxy) did not resolve, no connection
    // was made, or the route's proxy could not be found.
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT:
    case ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT:
    case ERROR_WINHTTP_AUTODETECTION_FAILED:
      return true;
    default:
      // Anything else may come after the request, body and all, reached the server (a reset
      // answers a request that was sent).
      return rule == RouteRetry::kWhileUnanswered && IsRetryableWinHttpError(error);
  }
}

void FetchCancellation::Cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  if (request_ != nullptr) {
    // Ends a send or receive that blocks on the handle in the fetching thread.
    WinHttpCloseHandle(request_);
    request_ = nullptr;
  }
}

bool FetchCancellation::Cancelled() {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

bool FetchCancellation::Attach(HINTERNET request) {
  std::lock_guard lock(mutex_);
  if (cancelled_) return false;
  request_ = request;
  return true;
}

bool FetchCancellation::Detach() {
  std::lock_guard lock(mutex_);
  const bool own = request_ != nullptr;
  request_ = nullptr;
  return own;
}

FetchResult FetchPage(const FetchRequest& request, FetchCancellation* cancellation) {
  FetchResult result;
  // Port 0 is a valid part of an address but reaches no server; WinHttpConnect would read it as
  // the scheme's default port and reach another one.
  if (request.url.explicit_port && request.url.port == 0) {
    result.error = ERROR_WINHTTP_CANNOT_CONNECT;
    result.failure = StatusForFetchError(result.error);
    return result;
  }
  result.error = ERROR_WINHTTP_OPERATION_CANCELLED;
  for (const ProxyStrategy& strategy : BuildProxyStrategies()) {
    if (cancellation != nullptr && cancellation->Cancelled()) {
      result = FetchResult{};
      result.error = ERROR_WINHTTP_OPERATION_CANCELLED;
      break;
    }
    result = TryFetch(request, strategy, cancellation);
    if (result.error == 0 || !MayTryAnotherRoute(request.retry, result.error)) break;
  }
  if (result.error != 0) result.failure = StatusForFetchError(result.error);
  return result;
}

}  // namespace kelvaro::browser
