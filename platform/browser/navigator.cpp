#include "browser/navigator.h"

#include <tuple>
#include <utility>

#include "browser/form_request.h"
#include "core/encoding.h"

namespace kelvaro::browser {
namespace {

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

WebErrorStatus StatusForAnswer(int http_status) {
  switch (http_status) {
    case 401: return WebErrorStatus::kAuthenticationRequired;
    case 407: return WebErrorStatus::kProxyAuthenticationRequired;
    default: return WebErrorStatus::kUnknown;
  }
}

// The request that a redirect answered with `status` asks for, as browsers follow it: a 303
// turns anything but GET and HEAD into a GET without a body, and so do a 301 and a 302 a POST;
// a 307 and a 308 repeat the request, body and all.
FetchRequest RedirectedRequest(const FetchRequest& from, int status, const Url& target) {
  FetchRequest next;
  next.url = target;
  const bool becomes_get = status == 303 ? from.method != "GET" && from.method != "HEAD"
                                         : (status == 301 || status == 302) && from.method == "POST";
  if (becomes_get) return next;
  next.method = from.method;
  next.body = from.body;
  next.content_type = from.content_type;
  return next;
}

// A request that may change something on the server (a form sent with POST, a body) must reach
// it once: another route is tried only when nothing of it went out.
RouteRetry RetryFor(const FetchRequest& request) {
  const bool safe = (request.method == "GET" || request.method == "HEAD") && request.body.empty();
  return safe ? RouteRetry::kWhileUnanswered : RouteRetry::kOnlyBeforeSending;
}

}  // namespace

Navigator::Navigator(NavigatorHost& host, Fetcher& fetcher) : host_(host), fetcher_(fetcher) {}

std::uint64_t Navigator::Navigate(const Url& url) {
  Navigation navigation;
  navigation.request.url = url;
  return Begin(std::move(navigation));
}

void Navigator::SubmitForm(const Form& form, const FormFields& fields, const Url& page, ReferrerPolicy policy) {
  if (stopped_) return;
  if (retry_) {
    // The error page's button: what failed is loaded again, a form's page without its form.
    Navigate(*retry_);
    return;
  }
  Navigation navigation;
  navigation.form_page = page;
  auto sent = RequestForForm(form, fields, page, policy);
  if (!sent) {
    // Nothing to fetch: the error page says so, later, as any navigation's events come.
    const std::uint64_t id = ++last_id_;
    fetcher_.Cancel();
    navigation.id = id;
    navigation_ = std::move(navigation);
    host_.Post([this, alive = std::weak_ptr<int>(alive_), id] {
      if (alive.lock() && Current(id)) Fail(id, std::nullopt, WebErrorStatus::kUnexpectedError, 0, ErrorDetail::kInvalidAddress);
    });
    return;
  }
  navigation.initiator = std::move(sent->initiator);
  navigation.request = std::move(sent->request);
  Begin(std::move(navigation));
}

void Navigator::Stop() {
  stopped_ = true;
  navigation_.reset();
  fetcher_.Cancel();
}

std::uint64_t Navigator::Begin(Navigation navigation) {
  if (stopped_) return 0;
  const std::uint64_t id = ++last_id_;
  fetcher_.Cancel();  // the navigation it replaces fetches nothing more
  navigation.id = id;
  FetchRequest first = navigation.request;
  navigation_ = std::move(navigation);
  host_.Post([this, alive = std::weak_ptr<int>(alive_), id, first = std::move(first)]() mutable {
    if (alive.lock()) StartHop(id, std::move(first), false);
  });
  return id;
}

void Navigator::StartHop(std::uint64_t id, FetchRequest request, bool redirected) {
  if (!Current(id)) return;
  NavigationStartingEventArgs args;
  args.uri = Utf8ToWide(request.url.ToString());
  args.is_redirected = redirected;
  args.navigation_id = id;
  host_.NavigationStarting(args);
  if (stopped_) return;
  // A cancelled navigation ends as cancelled, also when its handler started another one; the
  // page before stays.
  if (args.cancel) {
    if (Current(id)) navigation_.reset();
    Complete(id, false, WebErrorStatus::kOperationCanceled, 0);
    return;
  }
  if (!Current(id)) return;
  if (request.url.scheme == "about" && request.url.path == "blank") {
    // The empty page: what a host shows to leave nothing of the page before on screen.
    navigation_.reset();
    retry_.reset();
    host_.ShowPage(request.url.ToString(), "", std::nullopt);
    Complete(id, true, WebErrorStatus::kUnknown, 0);
    return;
  }
  if (!request.url.IsHttp()) {
    Fail(id, request.url, WebErrorStatus::kUnexpectedError, 0);
    return;
  }
  request.url.ClearFragment();
  request.cookie_header = host_.CookieHeaderFor(request.url);
  request.referer_header.clear();
  request.origin_header.clear();
  if (navigation_->initiator) {
    std::tie(request.referer_header, request.origin_header) =
        navigation_->initiator->HeadersFor(request.method, request.url);
  }
  request.retry = RetryFor(request);
  navigation_->request = request;
  fetcher_.Start(std::move(request), [this, alive = std::weak_ptr<int>(alive_), id](FetchResult result) {
    if (alive.lock()) OnAnswer(id, std::move(result));
  });
}

void Navigator::OnAnswer(std::uint64_t id, FetchResult result) {
  if (!Current(id)) return;
  const FetchRequest request = navigation_->request;
  if (result.error != 0) {
    Fail(id, request.url, result.failure, 0);
    return;
  }
  if (!result.set_cookies.empty()) host_.StoreCookies(request.url, result.set_cookies);
  if (IsRedirect(result.status) && !result.location.empty()) {
    const auto target = ResolveUrl(request.url, result.location);
    if (!target || navigation_->redirects + 1 > kMaxRedirects) {
      Fail(id, request.url, WebErrorStatus::kRedirectFailed, result.status);
      return;
    }
    ++navigation_->redirects;
    if (navigation_->initiator) {
      navigation_->initiator->Redirected(request.url, *target, ParseReferrerPolicyHeader(result.referrer_policy));
    }
    StartHop(id, RedirectedRequest(request, result.status, *target), true);
    return;
  }
  // Never part of a page: one that did not come whole is not shown at all.
  if (result.body_state == BodyState::kCutShort) {
    Fail(id, request.url, WebErrorStatus::kConnectionAborted, result.status, ErrorDetail::kCutShort);
    return;
  }
  if (result.body_state == BodyState::kOverBound) {
    Fail(id, request.url, WebErrorStatus::kInvalidServerResponse, result.status, ErrorDetail::kOverBound);
    return;
  }
  navigation_.reset();
  retry_.reset();
  host_.ShowPage(request.url.ToString(), result.body, ParseReferrerPolicyHeader(result.referrer_policy));
  const bool success = result.status < 400;
  Complete(id, success, success ? WebErrorStatus::kUnknown : StatusForAnswer(result.status), result.status);
}

void Navigator::Fail(std::uint64_t id, const std::optional<Url>& address, WebErrorStatus status, int http_status,
                     ErrorDetail detail) {
  ErrorPageContent content{address, status, detail, ErrorRetry::kNone};
  std::optional<Url> retry;
  if (navigation_ && navigation_->form_page) {
    content.retry = ErrorRetry::kFormPage;
    retry = navigation_->form_page;
  } else if (address && address->IsHttp()) {
    content.retry = ErrorRetry::kAddress;
    retry = address;
  }
  navigation_.reset();
  host_.ShowPage(address ? address->ToString() : std::string(), ErrorPageHtml(content), std::nullopt);
  retry_ = std::move(retry);
  Complete(id, false, status, http_status);
}

void Navigator::Complete(std::uint64_t id, bool success, WebErrorStatus status, int http_status) {
  NavigationCompletedEventArgs args;
  args.is_success = success;
  args.web_error_status = status;
  args.http_status = http_status;
  args.navigation_id = id;
  host_.NavigationCompleted(args);
}

}  // namespace kelvaro::browser
