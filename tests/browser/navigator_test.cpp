// The navigator's rules against a fetcher of the test's own, with no network: the hops and their
// events, redirects as browsers follow them, the bound on redirects, the error page and its
// button, and a navigation that replaces another in flight. And the rule by which a failed
// request is tried on another route.
#include "browser/navigator.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "browser/cookie_jar.h"
#include "browser/error_page.h"
#include "browser/html_page.h"
#include "browser/page_fetcher.h"
#include "core/encoding.h"

namespace kelvaro::browser {
namespace {

Url U(const std::string& text) {
  auto url = ParseUrl(text);
  EXPECT_TRUE(url) << text;
  return url.value_or(Url{});
}

// Holds each request until the test answers it.
class FakeFetcher final : public Fetcher {
 public:
  void Start(FetchRequest request, Done done) override {
    requests.push_back(request);
    pending = std::move(done);
  }
  void Cancel() override {
    if (pending) ++cancelled;
    pending = nullptr;
  }
  // Answers the request in flight, as the message loop would deliver it.
  void Answer(FetchResult result) {
    ASSERT_TRUE(pending) << "no request in flight";
    Done done = std::move(pending);
    pending = nullptr;
    done(std::move(result));
  }

  std::vector<FetchRequest> requests;
  Done pending;
  int cancelled = 0;
};

class FakeHost final : public NavigatorHost {
 public:
  void NavigationStarting(NavigationStartingEventArgs& args) override {
    started.push_back(WideToUtf8(args.uri) + (args.is_redirected ? " (redirected)" : ""));
    if (WideToUtf8(args.uri).find("cancel") != std::string::npos) args.cancel = true;
  }
  void NavigationCompleted(const NavigationCompletedEventArgs& args) override { completed.push_back(args); }
  void ShowPage(const std::string& address, const std::string& html, std::optional<ReferrerPolicy>) override {
    shown_address = address;
    shown = ParseHtml(html);
  }
  std::string CookieHeaderFor(const Url& to) override { return jar.HeaderFor(to, kNow); }
  void StoreCookies(const Url& from, const std::vector<std::string>& headers) override {
    for (const auto& header : headers) jar.SetFromHeader(from, header, kNow);
  }
  bool Post(std::function<void()> task) override {
    posted.push_back(std::move(task));
    return true;
  }
  // The message loop: every task posted so far, and those they post.
  void RunPosted() {
    while (!posted.empty()) {
      auto task = std::move(posted.front());
      posted.pop_front();
      task();
    }
  }

  static constexpr double kNow = 1.9e9;
  std::deque<std::function<void()>> posted;
  std::vector<std::string> started;
  std::vector<NavigationCompletedEventArgs> completed;
  std::string shown_address;
  HtmlPage shown;
  CookieJar jar;
};

FetchResult Page(const std::string& html, int status = 200) {
  FetchResult result;
  result.status = status;
  result.body = html;
  return result;
}

FetchResult Redirect(int status, const std::string& location) {
  FetchResult result;
  result.status = status;
  result.location = location;
  return result;
}

FetchResult Failed(std::uint32_t error, WebErrorStatus failure) {
  FetchResult result;
  result.error = error;
  result.failure = failure;
  return result;
}

class NavigatorTest : public ::testing::Test {
 protected:
  // Shows the login form of https://idp.example/login?lang=es, then sends it with POST.
  void SendLoginForm(const std::string& action = "/session") {
    navigator.Navigate(U(kLogin));
    host.RunPosted();
    fetcher.Answer(Page("<form method=post action='" + action + "'><input name=user><button>Entrar</button></form>"));
    ASSERT_EQ(host.shown.forms.size(), 1u);
    navigator.SubmitForm(host.shown.forms[0], {{"user", "ane"}}, U(host.shown_address), ReferrerPolicy::kStrictOriginWhenCrossOrigin);
    host.RunPosted();
  }
  // Presses the button of the page shown, as the view hands it on (an error page may have no
  // address).
  void PressButton() {
    ASSERT_EQ(host.shown.forms.size(), 1u);
    navigator.SubmitForm(host.shown.forms[0], {}, ParseUrl(host.shown_address).value_or(Url{}),
                         ReferrerPolicy::kStrictOriginWhenCrossOrigin);
    host.RunPosted();
  }
  bool ShowsErrorPage() const { return host.shown.title == "No se puede acceder a esta p\xC3\xA1gina"; }

  static constexpr char kLogin[] = "https://idp.example/login?lang=es";
  FakeHost host;
  FakeFetcher fetcher;
  Navigator navigator{host, fetcher};
};

TEST_F(NavigatorTest, RedirectsKeepOrDropTheMethodAndBodyAsBrowsersDo) {
  struct Case {
    int status;
    bool form;  // the navigation is the login form sent with POST; else the host's GET
    const char* method;
    bool body_kept;
  } const cases[] = {
      {301, false, "GET", false}, {302, false, "GET", false}, {303, false, "GET", false},
      {307, false, "GET", false}, {308, false, "GET", false},
      {301, true, "GET", false},  {302, true, "GET", false},  {303, true, "GET", false},
      {307, true, "POST", true},  {308, true, "POST", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + (c.form ? " after a POST" : " after a GET"));
    fetcher.requests.clear();
    host.started.clear();
    if (c.form) {
      SendLoginForm();
    } else {
      navigator.Navigate(U("https://idp.example/start"));
      host.RunPosted();
    }
    ASSERT_EQ(fetcher.requests.size(), c.form ? 2u : 1u);
    const FetchRequest first = fetcher.requests.back();
    EXPECT_EQ(first.retry, c.form ? RouteRetry::kOnlyBeforeSending : RouteRetry::kWhileUnanswered);
    FetchResult moved = Redirect(c.status, "/next#part");
    moved.set_cookies = {"moved=1; Path=/"};
    fetcher.Answer(moved);
    const FetchRequest& next = fetcher.requests.back();
    EXPECT_EQ(next.url.ToString(), "https://idp.example/next");
    EXPECT_EQ(host.started.back(), "https://idp.example/next#part (redirected)");
    EXPECT_EQ(next.method, c.method);
    EXPECT_EQ(next.body, c.body_kept ? "user=ane" : "");
    EXPECT_EQ(next.content_type, c.body_kept ? "application/x-www-form-urlencoded" : "");
    // A body that goes out again must still reach the server once.
    EXPECT_EQ(next.retry, c.body_kept ? RouteRetry::kOnlyBeforeSending : RouteRetry::kWhileUnanswered);
    EXPECT_NE(next.cookie_header.find("moved=1"), std::string::npos) << "the redirect's cookie goes with the next hop";
    EXPECT_EQ(next.origin_header.empty(), !c.body_kept) << "only a POST carries an Origin";
    fetcher.Answer(Page("<title>Hecho</title>"));
    ASSERT_FALSE(host.completed.empty());
    EXPECT_TRUE(host.completed.back().is_success);
    EXPECT_EQ(host.shown.title, "Hecho");
  }
}

TEST_F(NavigatorTest, TwentyRedirectsAreFollowedAndTheTwentyFirstFails) {
  for (const int redirects : {20, 21}) {
    SCOPED_TRACE(redirects);
    fetcher.requests.clear();
    navigator.Navigate(U("https://idp.example/loop0"));
    host.RunPosted();
    for (int i = 1; i <= redirects; ++i) fetcher.Answer(Redirect(302, "/loop" + std::to_string(i)));
    if (fetcher.pending) fetcher.Answer(Page("<title>Fin</title>"));
    EXPECT_EQ(fetcher.requests.size(), 21u) << "the first address and twenty redirects; the 21st is never fetched";
    const auto& done = host.completed.back();
    if (redirects == 20) {
      EXPECT_TRUE(done.is_success);
      EXPECT_EQ(host.shown.title, "Fin");
    } else {
      EXPECT_FALSE(done.is_success);
      EXPECT_EQ(done.web_error_status, WebErrorStatus::kRedirectFailed);
      EXPECT_EQ(done.http_status, 302);
      EXPECT_TRUE(ShowsErrorPage());
      EXPECT_EQ(host.shown_address, "https://idp.example/loop20") << "the hop that redirected once too often";
    }
  }
}

// Whatever comes instead of a whole page of the server's, the error page takes its place, with
// the reason in words; its button loads the address again, and for a form the page that held
// it, never the form itself.
TEST_F(NavigatorTest, WhatFailsShowsTheErrorPageWhoseButtonLoadsAgain) {
  FetchResult cut = Page("<title>Acceso</title><form method=post><input name=user>");
  cut.body_state = BodyState::kCutShort;
  FetchResult huge = Page("<title>Acceso</title>");
  huge.body_state = BodyState::kOverBound;
  struct Case {
    const char* what;
    bool form;
    FetchResult answer;
    WebErrorStatus status;
    const char* reason;
  } const cases[] = {
      {"no connection", false, Failed(12029, WebErrorStatus::kCannotConnect), WebErrorStatus::kCannotConnect,
       "Motivo: no se puede conectar con el servidor."},
      {"an answer cut short of its Content-Length", false, cut, WebErrorStatus::kConnectionAborted,
       "Motivo: la respuesta del servidor ha llegado incompleta."},
      {"an answer over the bound", false, huge, WebErrorStatus::kInvalidServerResponse,
       "Motivo: la p\xC3\xA1gina es demasiado grande para mostrarla."},
      {"a form answered by a reset", true, Failed(10054, WebErrorStatus::kConnectionReset),
       WebErrorStatus::kConnectionReset, "Motivo: se ha restablecido la conexi\xC3\xB3n."},
      {"a form's answer cut short", true, cut, WebErrorStatus::kConnectionAborted,
       "Motivo: la respuesta del servidor ha llegado incompleta."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fetcher.requests.clear();
    if (c.form) {
      SendLoginForm();
    } else {
      // The scheme's own port is no part of the host shown.
      navigator.Navigate(U("https://idp.example:443/authorize?state=s3cr3t#x"));
      host.RunPosted();
    }
    const std::string failed_address = fetcher.requests.back().url.ToString();
    fetcher.Answer(c.answer);
    ASSERT_FALSE(host.completed.empty());
    EXPECT_FALSE(host.completed.back().is_success);
    EXPECT_EQ(host.completed.back().web_error_status, c.status);
    ASSERT_TRUE(ShowsErrorPage()) << "no part of the answer is shown";
    EXPECT_EQ(host.shown_address, failed_address);
    std::vector<std::string> texts;
    for (const auto& block : host.shown.blocks) texts.push_back(block.text);
    ASSERT_GE(texts.size(), 5u);
    EXPECT_EQ(texts[2], "idp.example");
    EXPECT_EQ(texts[3], c.reason);
    for (const auto& text : texts) EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << text;
    EXPECT_EQ(host.shown.forms.at(0).inputs.at(0).label, kRetryButton);

    const size_t fetched = fetcher.requests.size();
    host.RunPosted();
    EXPECT_EQ(fetcher.requests.size(), fetched) << "nothing is loaded again by itself";
    PressButton();
    ASSERT_EQ(fetcher.requests.size(), fetched + 1);
    const FetchRequest& again = fetcher.requests.back();
    EXPECT_EQ(again.method, "GET");
    EXPECT_EQ(again.body, "");
    EXPECT_EQ(again.url.ToString(), c.form ? std::string(kLogin) : failed_address);
    EXPECT_EQ(again.origin_header, "");
    EXPECT_EQ(again.referer_header, "") << "loaded again as the host loads it";
    fetcher.Answer(Page("<title>Otra vez</title>"));
    EXPECT_TRUE(host.completed.back().is_success);
    EXPECT_EQ(host.shown.title, "Otra vez");
  }
}

// A form whose action is no address sends nothing; the error page says so and its button loads
// the form's page.
TEST_F(NavigatorTest, AFormWithAnActionThatIsNoAddressShowsTheErrorPage) {
  SendLoginForm("//:99999/");  // no host, and a port out of range
  EXPECT_EQ(fetcher.requests.size(), 1u) << "only the form's page was fetched";
  ASSERT_FALSE(host.completed.empty());
  EXPECT_FALSE(host.completed.back().is_success);
  ASSERT_TRUE(ShowsErrorPage());
  ASSERT_EQ(host.shown.blocks.size(), 4u);
  EXPECT_EQ(host.shown.blocks[1].text, "Motivo: la direcci\xC3\xB3n a la que env\xC3\xAD" "a el formulario no es v\xC3\xA1lida.");
  PressButton();
  EXPECT_EQ(fetcher.requests.back().url.ToString(), kLogin);
}

TEST_F(NavigatorTest, ANavigationReplacesTheOneInFlight) {
  navigator.Navigate(U("https://idp.example/first"));
  host.RunPosted();
  ASSERT_TRUE(fetcher.pending);
  Fetcher::Done first = fetcher.pending;
  navigator.Navigate(U("https://idp.example/second"));
  EXPECT_EQ(fetcher.cancelled, 1) << "the first request is cancelled at once";
  host.RunPosted();
  // An answer of the first that arrives all the same is dropped.
  first(Page("<title>Primera</title>"));
  EXPECT_TRUE(host.completed.empty());
  fetcher.Answer(Page("<title>Segunda</title>"));
  ASSERT_EQ(host.completed.size(), 1u);
  EXPECT_EQ(host.completed[0].navigation_id, 2u);
  EXPECT_EQ(host.shown.title, "Segunda");
  EXPECT_EQ(host.started, (std::vector<std::string>{"https://idp.example/first", "https://idp.example/second"}));

  // A cancelled hop is never fetched and leaves the page as it was; a stopped navigator fetches
  // nothing more and says nothing.
  navigator.Navigate(U("https://idp.example/cancel-me"));
  host.RunPosted();
  EXPECT_EQ(fetcher.requests.size(), 2u);
  EXPECT_EQ(host.completed.back().web_error_status, WebErrorStatus::kOperationCanceled);
  EXPECT_EQ(host.shown.title, "Segunda");
  navigator.Navigate(U("https://idp.example/third"));
  navigator.Stop();
  host.RunPosted();
  EXPECT_EQ(fetcher.requests.size(), 2u);
  EXPECT_EQ(host.completed.size(), 2u);
}

// Another route is tried for a request without a body whenever it may help, and for one with a
// body only when nothing of it went out. (Under Wine a reset comes as 10054 or 12152, never as
// 12030 or 12031 as on Windows, so only the rule itself shows this.)
TEST(RouteRetryTest, ARequestWithABodyIsTriedAgainOnlyWhenNothingWasSent) {
  struct Case {
    const char* what;
    std::uint32_t error;
    bool get;   // may a GET go on to the next route
    bool post;  // may a POST
  } const cases[] = {
      {"name not resolved", 12007, true, true},
      {"cannot connect", 12029, true, true},
      {"bad proxy script", 12166, true, true},
      {"proxy script not downloaded", 12167, true, true},
      {"proxy detection failed", 12180, true, true},
      {"connection error (a reset on Windows)", 12030, true, false},
      {"connection reset", 12031, true, false},
      {"reset as Wine reports it", 10054, false, false},
      {"invalid answer", 12152, false, false},
      {"time-out", 12002, false, false},
      {"untrusted certificate", 12175, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MayTryAnotherRoute(RouteRetry::kWhileUnanswered, c.error), c.get);
    EXPECT_EQ(MayTryAnotherRoute(RouteRetry::kOnlyBeforeSending, c.error), c.post);
  }
}

}  // namespace
}  // namespace kelvaro::browser
