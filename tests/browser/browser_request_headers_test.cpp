// What each navigation tells the server, against loopback services of three origins (the page's,
// another HTTPS one and a plain-HTTP one): it asks for a document, a form sent with POST carries
// the page's Origin, and each hop carries the Referer the page's referrer policy leaves.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "core/encoding.h"
#include "support/loopback_service.h"
#include "support/message_pump.h"
#include "browser_test_fixture.h"

namespace kelvaro::browser {
namespace {

constexpr char kDocumentAccept[] =
    "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/*;q=0.8,"
    "application/signed-exchange;v=b3;q=0.7";

// A request as a service received it: which one, the path, and the headers that say where the
// navigation comes from ("-" for a header that was not sent).
struct Received {
  std::string service;
  std::string method;
  std::string path;
  std::string origin;
  std::string referer;
  bool operator==(const Received&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Received& r) {
  return out << r.service << " " << r.method << " " << r.path << " Origin=" << r.origin << " Referer=" << r.referer;
}

std::string HeaderOrDash(const json& record, const char* name) {
  for (const auto& header : record["headers"]) {
    if (_stricmp(header.at(0).get<std::string>().c_str(), name) == 0) return header.at(1).get<std::string>();
  }
  return "-";
}

class RequestHeadersTest : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    other_ = std::make_unique<test::LoopbackService>(test::ServiceOptions{.kind = "identity", .address = "127.0.10.5"});
    plain_ = std::make_unique<test::LoopbackService>(
        test::ServiceOptions{.kind = "identity", .address = "127.0.10.6", .plain_http = true});
    ASSERT_TRUE(other_->Ready() && plain_->Ready());
  }

  // "A", "B" or "C" with the address's path: the page's own service, the other HTTPS one, the
  // plain-HTTP one.
  std::string At(const std::string& where) const {
    const std::string service = where.substr(0, 1);
    const std::string base = service == "A" ? service_->BaseUrl() : service == "B" ? other_->BaseUrl() : plain_->BaseUrl();
    return base + where.substr(1);
  }

  // Every request the three services received, service after service and in order within each
  // (the hops of a navigation run one after another), every one asking for a document.
  std::vector<Received> ReceivedRequests() {
    std::vector<Received> out;
    for (const auto& [name, service] : {std::pair{"A", service_.get()}, {"B", other_.get()}, {"C", plain_.get()}}) {
      for (const auto& r : service->Records()) {
        EXPECT_EQ(HeaderOrDash(r, "Accept"), kDocumentAccept) << r["path"];
        out.push_back({name, r["method"].get<std::string>(), r["path"].get<std::string>(), HeaderOrDash(r, "Origin"),
                       HeaderOrDash(r, "Referer")});
      }
    }
    return out;
  }

  bool ClearAll() { return service_->ClearRecords() && other_->ClearRecords() && plain_->ClearRecords(); }

  std::unique_ptr<test::LoopbackService> other_;
  std::unique_ptr<test::LoopbackService> plain_;
};

TEST_F(RequestHeadersTest, EachNavigationCarriesTheOriginAndRefererABrowserSends) {
  struct Case {
    const char* what;
    std::string meta;    // the page's <meta name="referrer"> content, if any
    std::string header;  // the page's Referrer-Policy header, if any
    std::string method;  // the form's
    std::string action;  // where the form goes ("A/...", "B/...", "C/...")
    std::vector<std::pair<std::string, std::string>> redirects;  // ("A/from", "B/to"), answered with redirect_status
    int redirect_status;
    std::vector<Received> expected;  // after the page's own request, in the order they are sent
  };
  const std::string page = "/form-page?lang=es";
  const std::string a = service_->BaseUrl();
  const std::string whole = a + page;
  const std::string origin_a = a;
  const Case cases[] = {
      {"same origin: the whole address", "", "", "post", "A/same", {}, 0,
       {{"A", "POST", "/same", origin_a, whole}}},
      {"another HTTPS origin: only the origin", "", "", "post", "B/other", {}, 0,
       {{"B", "POST", "/other", origin_a, a + "/"}}},
      {"HTTPS to HTTP: no Referer, an opaque Origin", "", "", "post", "C/plain", {}, 0,
       {{"C", "POST", "/plain", "null", "-"}}},
      {"a GET form: a Referer, no Origin", "", "", "get", "A/search", {}, 0,
       {{"A", "GET", "/search?q=1", "-", whole}}},
      {"a 302 after the POST: the redirect's GET keeps the Referer", "", "", "post", "A/moved",
       {{"A/moved", "A/landing"}}, 302,
       {{"A", "POST", "/moved", origin_a, whole}, {"A", "GET", "/landing", "-", whole}}},
      {"a 307 to another origin and back: origin only, then an opaque Origin", "", "", "post", "A/keep",
       {{"A/keep", "B/there"}, {"B/there", "A/back"}}, 307,
       {{"A", "POST", "/keep", origin_a, whole},
        {"B", "POST", "/there", origin_a, a + "/"},
        {"A", "POST", "/back", "null", a + "/"}}},
      {"a no-referrer meta tag", "no-referrer", "", "post", "A/meta", {}, 0,
       {{"A", "POST", "/meta", "null", "-"}}},
      {"a no-referrer header", "", "no-referrer", "post", "A/header", {}, 0,
       {{"A", "POST", "/header", "null", "-"}}},
      {"the meta tag over the header", "unsafe-url", "no-referrer", "post", "C/unsafe", {}, 0,
       {{"C", "POST", "/unsafe", origin_a, whole}}},
      {"the header's last valid token", "", "unsafe-url, not-a-policy, origin", "post", "A/last", {}, 0,
       {{"A", "POST", "/last", origin_a, a + "/"}}},
      {"same-origin to another origin", "same-origin", "", "post", "B/strict", {}, 0,
       {{"B", "POST", "/strict", "null", "-"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string html = "<title>Formulario</title>";
    if (!c.meta.empty()) html += "<meta name=\"referrer\" content=\"" + c.meta + "\">";
    html += "<form method=" + c.method + " action='" + At(c.action) + "'><input name=q value=1><button>Ir</button></form>";
    std::vector<std::pair<std::string, std::string>> page_headers;
    if (!c.header.empty()) page_headers.push_back({"Referrer-Policy", c.header});
    json modes_a = json::array({Respond(page, 200, html, page_headers)});
    json modes_b = json::array();
    for (const auto& [from, to] : c.redirects) {
      (from[0] == 'A' ? modes_a : modes_b).push_back(Respond(from.substr(1), c.redirect_status, "", {{"Location", At(to)}}));
    }
    ASSERT_TRUE(service_->SetModes(modes_a) && other_->SetModes(modes_b) && plain_->SetModes(json::array()));
    ASSERT_TRUE(ClearAll());
    ASSERT_TRUE(NavigateAndWait(page));
    ASSERT_EQ(webview_->Page().title, "Formulario");
    const size_t before = completed_.size();
    ASSERT_TRUE(webview_->ClickSubmit(0));
    ASSERT_TRUE(PumpMessagesUntil([&] { return completed_.size() > before; }));
    std::vector<Received> expected = {{"A", "GET", page, "-", "-"}};  // the host's navigation: neither
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    std::stable_sort(expected.begin(), expected.end(), [](const Received& x, const Received& y) { return x.service < y.service; });
    EXPECT_EQ(ReceivedRequests(), expected);
  }
}

}  // namespace
}  // namespace kelvaro::browser
