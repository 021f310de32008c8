#pragma once
// One request of a navigation and its answer, and the fetcher that carries it out: the seam
// between the navigation's rules (navigator.h) and the network, so that the rules can be run
// against a fetcher of a test's own. Free of Windows calls.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "browser/url.h"

namespace kelvaro::browser {

// When a request that failed on one route (proxy, script, direct) may be tried on the next. A
// request with a body must not reach the server twice: a login form counted twice toward a
// lock-out, or a one-time value spent by the first copy, is worse than an error page.
enum class RouteRetry {
  // Whenever another route may avoid the failure, also one that came after the request went out
  // (a reset): a request without a body changes nothing on the server.
  kWhileUnanswered,
  // Only when nothing was sent: the name not resolved, no connection, the proxy script or its
  // detection failing.
  kOnlyBeforeSending,
};

struct FetchRequest {
  Url url;
  std::string method = "GET";
  std::string body;
  std::string content_type;    // for a body
  std::string cookie_header;   // "" for none
  std::string referer_header;  // "" for none
  std::string origin_header;   // "" for none
  RouteRetry retry = RouteRetry::kWhileUnanswered;
};

// How much of an answer's body came: all of it, or less than its Content-Length said (the
// connection closed early), or more than the browser keeps of a page.
enum class BodyState { kWhole, kCutShort, kOverBound };

struct FetchResult {
  std::uint32_t error = 0;  // the failed call's error number; 0 when an answer was received
  WebErrorStatus failure = WebErrorStatus::kUnknown;  // why, when `error` is set
  int status = 0;
  std::string location;
  std::vector<std::string> set_cookies;
  std::string referrer_policy;  // the Referrer-Policy header's values, joined by ", "
  std::string body;
  BodyState body_state = BodyState::kWhole;
};

// Carries out one request at a time for the navigation in progress.
class Fetcher {
 public:
  using Done = std::function<void(FetchResult)>;
  virtual ~Fetcher() = default;
  // Sends `request`; `done` runs later, from the main thread's message loop, never inside this
  // call. A request still in flight is cancelled first: its `done` never runs.
  virtual void Start(FetchRequest request, Done done) = 0;
  // Cancels the request in flight, if any: its `done` never runs.
  virtual void Cancel() = 0;
};

}  // namespace kelvaro::browser
