#pragma once
// One request of a navigation over WinHTTP with automatic redirects off, so the browser sees (and
// can cancel) every redirect target before anything fetches it. Every request asks for a document
// as a browser's navigation does. Tried route after route (the user's proxy settings) as the
// request's RouteRetry allows.

#include <windows.h>
#include <winhttp.h>

#include <cstdint>
#include <mutex>

#include "browser/browser.h"
#include "browser/fetcher.h"

namespace kelvaro::browser {

// Pages of a sign-in service are small; the bound keeps a runaway answer from filling memory.
inline constexpr size_t kMaxPageBytes = 4 * 1024 * 1024;

// Lets another thread stop a fetch: the request handle in use is closed, which ends a blocking
// WinHTTP call on it, and no further route is tried.
class FetchCancellation {
 public:
  FetchCancellation() = default;
  FetchCancellation(const FetchCancellation&) = delete;
  FetchCancellation& operator=(const FetchCancellation&) = delete;

  void Cancel();
  bool Cancelled();

  // The fetching thread: the request handle that Cancel closes; false when already cancelled.
  bool Attach(HINTERNET request);
  // The fetching thread, done with the handle: true when it is still its own to close, false
  // when Cancel closed it.
  bool Detach();

 private:
  std::mutex mutex_;
  bool cancelled_ = false;
  HINTERNET request_ = nullptr;
};

// Sends the request; `cancellation` (may be null) lets another thread stop it.
FetchResult FetchPage(const FetchRequest& request, FetchCancellation* cancellation = nullptr);

// Whether a failure with the error number `error` may be tried on the next route under `rule`.
bool MayTryAnotherRoute(RouteRetry rule, std::uint32_t error);

// Why a request failed, as the browser reports it, from the error of a failed fetch: the WinHTTP
// error or, as Wine passes some on, the socket's.
WebErrorStatus StatusForFetchError(std::uint32_t error);

}  // namespace kelvaro::browser
