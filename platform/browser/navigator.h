#pragma once
// The navigations of one browser view: each navigation numbered, its hops one at a time with the
// navigation-starting event before each (which may cancel it), redirects followed as a browser
// follows them, cookies of the profile on every hop and stored from every answer, the Referer and
// Origin that the page a form came from leaves, and the browser's error page when no page of the
// server's can be shown. The network is behind a Fetcher, so that these rules run against a
// fetcher of a test's own, with no network. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "browser/error_page.h"
#include "browser/fetcher.h"
#include "browser/form_submission.h"
#include "browser/html_page.h"
#include "browser/referrer_policy.h"
#include "browser/url.h"

namespace kelvaro::browser {

// What the navigator needs of the view it navigates.
class NavigatorHost {
 public:
  virtual ~NavigatorHost() = default;
  virtual void NavigationStarting(NavigationStartingEventArgs& args) = 0;
  virtual void NavigationCompleted(const NavigationCompletedEventArgs& args) = 0;
  // Shows a page in place of the one shown: a server's answer, with the referrer policy of its
  // header, or the browser's own (the empty page, an error page).
  virtual void ShowPage(const std::string& address, const std::string& html,
                        std::optional<ReferrerPolicy> header_policy) = 0;
  virtual std::string CookieHeaderFor(const Url& to) = 0;
  virtual void StoreCookies(const Url& from, const std::vector<std::string>& set_cookie_headers) = 0;
  // Runs `task` later, from the message loop; false when it cannot.
  virtual bool Post(std::function<void()> task) = 0;
};

class Navigator {
 public:
  // As browsers: the 21st redirect of one navigation fails it.
  static constexpr int kMaxRedirects = 20;

  Navigator(NavigatorHost& host, Fetcher& fetcher);
  Navigator(const Navigator&) = delete;
  Navigator& operator=(const Navigator&) = delete;

  // A navigation the host starts (it carries no Referer and no Origin), in place of any in
  // progress, whose events stop. Its first event comes later, from the message loop. Returns
  // its number.
  std::uint64_t Navigate(const Url& url);
  // A form of the page shown at `page` was sent with `fields` (the page's referrer policy is
  // `policy`). On the browser's error page this is its button, which loads again.
  void SubmitForm(const Form& form, const FormFields& fields, const Url& page, ReferrerPolicy policy);
  // Ends every navigation for good: nothing is fetched and no event fires afterwards.
  void Stop();

 private:
  struct Navigation {
    std::uint64_t id = 0;
    std::optional<Initiator> initiator;  // the page a form came from
    std::optional<Url> form_page;        // the same page's address: what the error page reloads
    FetchRequest request;                // the hop in flight
    int redirects = 0;
  };
  std::uint64_t Begin(Navigation navigation);
  void StartHop(std::uint64_t id, FetchRequest request, bool redirected);
  void OnAnswer(std::uint64_t id, FetchResult result);
  bool Current(std::uint64_t id) const { return !stopped_ && navigation_ && navigation_->id == id; }
  void Fail(std::uint64_t id, const std::optional<Url>& address, WebErrorStatus status, int http_status,
            ErrorDetail detail = ErrorDetail::kNone);
  void Complete(std::uint64_t id, bool success, WebErrorStatus status, int http_status);

  NavigatorHost& host_;
  Fetcher& fetcher_;
  std::uint64_t last_id_ = 0;
  bool stopped_ = false;
  std::optional<Navigation> navigation_;  // the one in progress
  // While the error page is shown: what its button loads.
  std::optional<Url> retry_;
  // Posted tasks and fetch answers do nothing once the navigator is gone.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace kelvaro::browser
