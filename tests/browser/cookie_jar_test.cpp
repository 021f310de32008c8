#include "browser/cookie_jar.h"

#include <gtest/gtest.h>

namespace kelvaro::browser {
namespace {

Url U(const char* text) { return *ParseUrl(text); }
constexpr double kNow = 1'800'000'000;

TEST(BrowserCookies, SendsCookiesByHostPathSchemeAndExpiry) {
  CookieJar jar;
  const Url login = U("https://idp.example/auth/login");
  jar.SetFromHeader(login, "SESSION=abc; Path=/; Secure; HttpOnly", kNow);
  jar.SetFromHeader(login, "scoped=1", kNow);  // default path /auth
  jar.SetFromHeader(login, "wide=2; Domain=.idp.example; Path=/; Max-Age=60", kNow);
  jar.SetFromHeader(login, "old=3; Expires=Wed, 21 Oct 2015 07:28:00 GMT", kNow);
  jar.SetFromHeader(login, "evil=4; Domain=other.example", kNow);  // another site's cookie

  EXPECT_EQ(jar.HeaderFor(U("https://idp.example/auth/x"), kNow), "SESSION=abc; scoped=1; wide=2");
  EXPECT_EQ(jar.HeaderFor(U("https://idp.example/other"), kNow), "SESSION=abc; wide=2");
  EXPECT_EQ(jar.HeaderFor(U("http://idp.example/auth/x"), kNow), "scoped=1; wide=2");  // not Secure
  EXPECT_EQ(jar.HeaderFor(U("https://sub.idp.example/"), kNow), "wide=2");            // host-only ones stay
  EXPECT_EQ(jar.HeaderFor(U("https://idp.example/authx"), kNow), "SESSION=abc; wide=2");
  EXPECT_EQ(jar.HeaderFor(U("https://idp.example/"), kNow + 61), "SESSION=abc");       // Max-Age passed
  EXPECT_EQ(jar.HeaderFor(U("https://other.example/"), kNow), "");

  const auto all = jar.List(std::nullopt, kNow);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_TRUE(all[0].secure);
  EXPECT_TRUE(all[0].http_only);
  EXPECT_EQ(all[0].expires, -1);
  EXPECT_EQ(all[2].expires, kNow + 60);
}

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
  const CookieJar loaded = CookieJar::Deserialize(jar.Serialize() + "garbage line\n\t\t\n");
  EXPECT_EQ(loaded.Serialize(), jar.Serialize());
  EXPECT_EQ(loaded.HeaderFor(U("https://idp.example/p/x"), kNow), "s=v1; t=v2");
}

TEST(BrowserCookies, ReadsHttpDates) {
  EXPECT_EQ(ParseHttpDate("Wed, 21 Oct 2015 07:28:00 GMT"), 1445412480.0);
  EXPECT_EQ(ParseHttpDate("Thu, 01-Jan-1970 00:00:10 GMT"), 10.0);
  EXPECT_FALSE(ParseHttpDate("yesterday"));
  EXPECT_FALSE(ParseHttpDate("Wed, 21 Foo 2015 07:28:00 GMT"));
}

}  // namespace
}  // namespace kelvaro::browser
