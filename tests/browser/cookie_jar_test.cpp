/*
 * Tests of the cookie jar on its own, with no browser or file. Each test fills a CookieJar with
 * Set-Cookie header text sent from one address at a fixed clock. It then checks what HeaderFor
 * sends to other addresses, what List reports, and what Serialize, Deserialize and PersistentOnly
 * carry across. The time is always passed in as Unix seconds, so an expiry is tested by moving
 * that argument rather than by waiting. ParseCookieDate is checked on its own at the end.
 */
#include "browser/cookie_jar.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelvaro::browser {
namespace {

// Dereferences ParseUrl's result unchecked, so every literal given here must be an address
// ParseUrl accepts.
Url U(const char* text) { return *ParseUrl(text); }
// The clock every expectation is derived from: Max-Age=60 set at kNow expires at 1'800'000'060.
constexpr double kNow = 1'800'000'000;

// Of the five headers, old is dropped because its 2015 date is already before kNow, and evil is
// refused for naming another site's domain, so three cookies remain.
TEST(BrowserCookies, SendsCookiesByHostPathSchemeAndExpiry) {
  CookieJar jar;
  const Url login = U("https://idp.example/auth/login");
  jar.SetFromHeader(login, "SESSION=abc; Path=/; Secure; HttpOnly", kNow);
  jar.SetFromHeader(login, "scoped=1", kNow);  // default path /auth
  jar.SetFromHeader(login, "wide=2; Domain=.idp.example; Path=/; Max-Age=60", kNow);
  jar.SetFromHeader(login, "old=3; Expires=Wed, 21 Oct 2015 07:28:00 GMT", kNow);
  jar.SetFromHeader(login, "evil=4; Domain=other.example", kNow);  // another site's cookie

  // scoped comes first because its path /auth is longer than /; SESSION precedes wide because it
  // was set earlier.
  EXPECT_EQ(jar.HeaderFor(U("https://idp.example/auth/x"), kNow), "scoped=1; SESSION=abc; wide=2");
  EXPECT_EQ(jar.HeaderFor(U("https://idp.example/other"), kNow), "SESSION=abc; wide=2");
  EXPECT_EQ(jar.HeaderFor(U("http://idp.example/auth/x"), kNow), "scoped=1; wide=2");  // not Secure
  EXPECT_EQ(jar.HeaderFor(U("https://sub.idp.example/"), kNow), "wide=2");            // host-only ones stay
  // /authx does not fall under the path /auth, so scoped is left out even though the text starts
  // the same.
  EXPECT_EQ(jar.HeaderFor(U("https://idp.example/authx"), kNow), "SESSION=abc; wide=2");
  // At kNow + 61, wide's expiry of kNow + 60 has passed; scoped is absent because / is not under
  // /auth.
  EXPECT_EQ(jar.HeaderFor(U("https://idp.example/"), kNow + 61), "SESSION=abc");       // Max-Age passed
  EXPECT_EQ(jar.HeaderFor(U("https://other.example/"), kNow), "");

  // Here List returns the kept cookies in the order they were set (SESSION, scoped, wide), which
  // is why index 0 is the Secure one and index 2 the one with Max-Age.
  const auto all = jar.List(std::nullopt, kNow);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_TRUE(all[0].secure);
  EXPECT_TRUE(all[0].http_only);
  EXPECT_FALSE(all[0].persistent);
  EXPECT_EQ(all[0].expires, -1);
  EXPECT_TRUE(all[2].persistent);
  EXPECT_EQ(all[2].expires, kNow + 60);
}

// Expires and Max-Age make a cookie persistent, whatever time they give; one that gives a time
// already past deletes the cookie of that name, also when the time is before 1970.
TEST(BrowserCookies, ExpiresAndMaxAgeMakeACookiePersistentOrDeleteIt) {
  // A marker of this test only, chosen to be unlike any real expiry; -1 is what the jar itself
  // reports for a session cookie.
  constexpr double kDeleted = -2;  // the cookie is gone
  constexpr double kSession = -1;
  struct Case {
    const char* attributes;
    double expires;  // kDeleted, kSession, or the persistent cookie's expiry
  } const cases[] = {
      {"", kSession},
      {"; Max-Age=60", kNow + 60},
      {"; Expires=Wed, 21 Oct 2037 07:28:00 GMT", 2139722880},
      {"; Expires=Wed, 21 Oct 2015 07:28:00 GMT", kDeleted},
      {"; Expires=Thu, 01 Jan 1960 00:00:00 GMT", kDeleted},  // before 1970
      {"; Expires=Thu, 01 Jan 1970 00:00:00 GMT", kDeleted},
      {"; Max-Age=0", kDeleted},
      {"; Max-Age=-1", kDeleted},
      {"; Max-Age=-2000000000", kDeleted},  // far below zero: before 1970 counted from now
      {"; Max-Age=-99999999999999999999999", kDeleted},
      {"; Max-Age=+60", kSession},  // no Max-Age: only digits after an optional "-"
      {"; Max-Age=60; Expires=Wed, 21 Oct 2015 07:28:00 GMT", kNow + 60},  // Max-Age wins
      {"; Max-Age=-1; Expires=Wed, 21 Oct 2037 07:28:00 GMT", kDeleted},
      {"; Expires=Wed Oct 21 07:28:00 2037", 2139722880},          // the C library's form
      {"; Expires=Wednesday, 21-Oct-37 07:28:00 GMT", 2139722880},  // the older Internet form
      {"; Expires=Wed Oct 21 07:28:00 2015", kDeleted},
      {"; Expires=Thu, 30 Feb 2037 07:28:00 GMT", kSession},  // no such day: no Expires
      {"; Expires=tomorrow", kSession},
  };
  const Url site = U("https://idp.example/");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attributes);
    CookieJar jar;
    // An hour-long "a" is set first, so a deleting case shows that an existing cookie is removed,
    // not just that a new one is refused.
    jar.SetFromHeader(site, "a=before; Max-Age=3600", kNow);
    jar.SetFromHeader(site, std::string("a=after") + c.attributes, kNow);
    const auto cookies = jar.List(std::nullopt, kNow);
    if (c.expires == kDeleted) {
      // gtest builds the streamed message only on failure, that is when cookies is not empty, so
      // front() is read only then.
      EXPECT_TRUE(cookies.empty()) << "a cookie of " << cookies.front().expires;
      EXPECT_EQ(jar.HeaderFor(site, kNow), "");
      continue;
    }
    ASSERT_EQ(cookies.size(), 1u);
    EXPECT_EQ(cookies[0].value, "after");
    EXPECT_EQ(cookies[0].persistent, c.expires != kSession);
    EXPECT_EQ(cookies[0].expires, c.expires);
    // The save path keeps the cookie only when it is persistent: PersistentOnly, then a serialize
    // and deserialize round trip, must yield one cookie or none.
    EXPECT_EQ(CookieJar::Deserialize(jar.PersistentOnly(kNow).Serialize()).List(std::nullopt, kNow).size(),
              c.expires != kSession ? 1u : 0u);
  }
}

// The Cookie header's order, the last of repeated attributes, and domains read as hosts.
TEST(BrowserCookies, OrdersTheHeaderAndTakesTheLastOfEachAttribute) {
  struct Case {
    const char* what;
    std::vector<const char*> set_cookies;  // from `from`, in this order
    const char* to;
    const char* header;
    // Defaulted, so most cases omit it; the IP and Unicode cases set their own source address.
    const char* from = "https://idp.example/a/b/c";
  } const cases[] = {
      {"longer paths first", {"root=1; Path=/", "deep=2; Path=/a/b", "mid=3; Path=/a"}, "https://idp.example/a/b/c",
       "deep=2; mid=3; root=1"},
      {"then the earlier created", {"b=1; Path=/", "a=2; Path=/", "c=3; Path=/a"}, "https://idp.example/a/x",
       "c=3; b=1; a=2"},
      {"a replaced cookie keeps its creation time", {"x=1; Path=/", "y=2; Path=/", "x=3; Path=/"},
       "https://idp.example/", "x=3; y=2"},
      {"a deleted one set again is new", {"x=1; Path=/", "y=2; Path=/", "x=; Path=/; Max-Age=0", "x=3; Path=/"},
       "https://idp.example/", "y=2; x=3"},
      {"the last Domain wins", {"a=1; Domain=other.example; Domain=idp.example"}, "https://sub.idp.example/a/b/c",
       "a=1"},
      {"the last Domain refuses", {"a=1; Domain=idp.example; Domain=other.example"}, "https://idp.example/a/b/c", ""},
      {"an empty Domain is none", {"a=1; Domain=idp.example; Domain="}, "https://sub.idp.example/a/b/c", "a=1"},
      {"a Domain of a dot alone is the host's", {"a=1; Domain=."}, "https://idp.example/a/b/c", "a=1"},
      {"the last Path wins", {"a=1; Path=/x; Path=/a"}, "https://idp.example/a/b/c", "a=1"},
      {"the last Path narrows", {"a=1; Path=/a; Path=/x"}, "https://idp.example/a/b/c", ""},
      {"a last Path that is none sets the default one", {"a=1; Path=/x; Path=bad"}, "https://idp.example/a/b/c", "a=1"},
      {"an empty last Path sets the default one", {"a=1; Path=/x; Path="}, "https://idp.example/a/b/z", "a=1"},
      {"a Domain in Unicode", {"a=1; Domain=.B\xC3\xBC" "cher.Example"}, "https://sub.xn--bcher-kva.example/", "a=1",
       "https://xn--bcher-kva.example/"},
      {"an IP address host", {"a=1; Domain=127.0.0.1"}, "https://127.0.0.1/", "a=1", "https://127.0.0.1/"},
      {"an IP address has no parent domain", {"a=1; Domain=2.3.4"}, "https://1.2.3.4/", "", "https://1.2.3.4/"},
      {"an IPv6 host", {"a=1"}, "http://[::1]:8080/x", "a=1", "http://[0:0::1]:8080/"},
      {"another IPv6 host", {"a=1"}, "http://[::2]:8080/x", "", "http://[::1]:8080/"},
  };
  // Each case starts from a new jar, so creation order and replacements stay within that case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CookieJar jar;
    for (const char* header : c.set_cookies) jar.SetFromHeader(U(c.from), header, kNow);
    EXPECT_EQ(jar.HeaderFor(U(c.to), kNow), c.header);
  }
}

// After the deletion the jar is empty, so any broken header the loop let in (no name, no '=', a
// control character) would make the final check fail.
TEST(BrowserCookies, ReplacesDeletesAndRefusesBrokenCookies) {
  CookieJar jar;
  const Url site = U("https://idp.example/");
  jar.SetFromHeader(site, "a=1", kNow);
  jar.SetFromHeader(site, "a=2", kNow);
  EXPECT_EQ(jar.HeaderFor(site, kNow), "a=2");
  jar.SetFromHeader(site, "a=; Max-Age=0", kNow);
  EXPECT_EQ(jar.HeaderFor(site, kNow), "");
  for (const char* bad : {"", "=x", "novalue", "a=b\nc", "a=b\tc", "a\x7F=b"}) {
    jar.SetFromHeader(site, bad, kNow);
  }
  EXPECT_TRUE(jar.empty());
}

TEST(BrowserCookies, SurvivesSavingAndLoading) {
  CookieJar jar;
  const Url site = U("https://idp.example/p/q");
  jar.SetFromHeader(site, "s=v1; Secure; HttpOnly", kNow);
  jar.SetFromHeader(site, "t=v2; Domain=idp.example; Path=/; Max-Age=100", kNow);
  // A line it cannot read, and one holding only tabs, are skipped; re-serializing gives exactly
  // the jar's text.
  const CookieJar loaded = CookieJar::Deserialize(jar.Serialize() + "garbage line\n\t\t\n");
  EXPECT_EQ(loaded.Serialize(), jar.Serialize());
  EXPECT_EQ(loaded.HeaderFor(U("https://idp.example/p/x"), kNow), "s=v1; t=v2");
  // PersistentOnly keeps t, which has a Max-Age, and drops the session cookie s.
  EXPECT_EQ(loaded.PersistentOnly(kNow).HeaderFor(U("https://idp.example/p/x"), kNow), "t=v2");

  // Lines of an earlier version, without the persistent flag: -1 was its session cookies' expiry.
  const CookieJar older = CookieJar::Deserialize("s\tv1\tidp.example\t1\t/p\t-1\t1\t1\n"
                                                 "t\tv2\tidp.example\t0\t/\t1800000100\t0\t0\n");
  // These lines have eight fields, where the jar's own have nine; the expiry decides persistence,
  // so -1 reads as a session cookie and 1800000100 as persistent.
  const auto cookies = older.List(std::nullopt, kNow);
  ASSERT_EQ(cookies.size(), 2u);
  EXPECT_FALSE(cookies[0].persistent);
  EXPECT_EQ(cookies[0].expires, -1);
  EXPECT_TRUE(cookies[1].persistent);
  EXPECT_EQ(cookies[1].expires, 1800000100);
  // Written back out, the older lines take the current form and match the jar built from headers
  // above.
  EXPECT_EQ(older.Serialize(), jar.Serialize());
}

TEST(BrowserCookies, ReadsCookieDatesAsBrowsersDo) {
  EXPECT_EQ(ParseCookieDate("Wed, 21 Oct 2015 07:28:00 GMT"), 1445412480.0);
  // Counted from 1970-01-01 00:00:00, ten seconds later gives 10.
  EXPECT_EQ(ParseCookieDate("Thu, 01-Jan-1970 00:00:10 GMT"), 10.0);
  EXPECT_EQ(ParseCookieDate("Sun Nov  6 08:49:37 1994"), 784111777.0);
  EXPECT_EQ(ParseCookieDate("Sunday, 06-Nov-94 08:49:37 GMT"), 784111777.0);
  EXPECT_EQ(ParseCookieDate("06 Nov 1994 08:49:37"), 784111777.0);
  // One second before 1970 gives -1: times before the epoch are returned as negative numbers, not
  // refused.
  EXPECT_EQ(ParseCookieDate("Wed, 31 Dec 1969 23:59:59 GMT"), -1.0);
  // 1601 is read, while the last second of 1600 in the list below is refused.
  EXPECT_EQ(ParseCookieDate("Mon, 01 Jan 1601 00:00:00 GMT"), -11644473600.0);
  // 29 February is accepted in the leap year 2024 and refused in 2023 below.
  EXPECT_EQ(ParseCookieDate("Thu, 29 Feb 2024 00:00:00 GMT"), 1709164800.0);
  for (const char* unreadable : {"yesterday", "Wed, 21 Foo 2015 07:28:00 GMT", "Wed, 21 Oct 2015", "Fri, 31 Dec 1600 23:59:59 GMT",
                                 "Wed, 29 Feb 2023 00:00:00 GMT", "Wed, 31 Apr 2015 00:00:00 GMT", "Wed, 21 Oct 2015 24:00:00 GMT",
                                 "Wed, 21 Oct 2015 07:28:60 GMT", "Wed, 021 Oct 2015 07:28:00 GMT"}) {
    // Each of these yields no value: an unknown month, a missing time, hour 24, second 60, a
    // three-digit day and days a month lacks.
    EXPECT_FALSE(ParseCookieDate(unreadable)) << unreadable;
  }
}

}  // namespace
}  // namespace kelvaro::browser
