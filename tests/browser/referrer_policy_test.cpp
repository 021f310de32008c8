#include "browser/referrer_policy.h"

#include <gtest/gtest.h>

#include "browser/html_page.h"

namespace kelvaro::browser {
namespace {

Url U(const char* text) { return *ParseUrl(text); }

// What each policy leaves of https://idp.example/login?lang=es#top for a request to the same
// origin, to another HTTPS origin and to a plain-HTTP one ("" for no Referer).
TEST(ReferrerPolicy, EachPolicyLeavesWhatTheStandardSays) {
  const Url page = U("https://idp.example:443/login?lang=es#top");
  const Url same = U("https://idp.example/submit");
  const Url other = U("https://other.example:8443/x");
  const Url plain = U("http://idp.example/x");
  const std::string whole = "https://idp.example/login?lang=es";
  const std::string origin = "https://idp.example/";
  struct Case {
    const char* token;
    std::string to_same, to_other, to_plain;
  } const cases[] = {
      {"no-referrer", "", "", ""},
      {"no-referrer-when-downgrade", whole, whole, ""},
      {"same-origin", whole, "", ""},
      {"origin", origin, origin, origin},
      {"strict-origin", origin, origin, ""},
      {"origin-when-cross-origin", whole, origin, origin},
      {"strict-origin-when-cross-origin", whole, origin, ""},
      {"unsafe-url", whole, whole, whole},
  };
  const auto sent = [&](const Url& to, ReferrerPolicy policy) {
    const auto referrer = DetermineReferrer(page, to, policy);
    return referrer ? referrer->ToString() : std::string();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    const auto policy = ParseReferrerPolicyToken(c.token);
    ASSERT_TRUE(policy);
    EXPECT_EQ(sent(same, *policy), c.to_same);
    EXPECT_EQ(sent(other, *policy), c.to_other);
    EXPECT_EQ(sent(plain, *policy), c.to_plain);
  }
  // Addresses longer than a browser sends are cut to their origin.
  const Url long_page = U(("https://idp.example/p?x=" + std::string(5000, 'a')).c_str());
  EXPECT_EQ(DetermineReferrer(long_page, same, ReferrerPolicy::kUnsafeUrl)->ToString(), origin);
  EXPECT_FALSE(DetermineReferrer(U("about:blank"), same, ReferrerPolicy::kUnsafeUrl));
}

TEST(ReferrerPolicy, OriginOnlyOnRequestsThatAreNeitherGetNorHead) {
  const Url page = U("https://idp.example:8443/login");
  const Url same = U("https://idp.example:8443/submit");
  const Url other = U("https://other.example/");
  const Url plain = U("http://idp.example/");
  const auto origin = [&](const char* method, const Url& to, ReferrerPolicy policy, bool tainted = false) {
    return OriginHeader(method, page, tainted, to, policy);
  };
  EXPECT_EQ(origin("GET", same, ReferrerPolicy::kUnsafeUrl), "");
  EXPECT_EQ(origin("HEAD", same, ReferrerPolicy::kUnsafeUrl), "");
  EXPECT_EQ(origin("POST", other, ReferrerPolicy::kStrictOriginWhenCrossOrigin), "https://idp.example:8443");
  EXPECT_EQ(origin("POST", plain, ReferrerPolicy::kStrictOriginWhenCrossOrigin), "null");
  EXPECT_EQ(origin("POST", plain, ReferrerPolicy::kStrictOrigin), "null");
  EXPECT_EQ(origin("POST", plain, ReferrerPolicy::kNoReferrerWhenDowngrade), "null");
  EXPECT_EQ(origin("POST", plain, ReferrerPolicy::kOrigin), "https://idp.example:8443");
  EXPECT_EQ(origin("POST", same, ReferrerPolicy::kNoReferrer), "null");
  EXPECT_EQ(origin("POST", same, ReferrerPolicy::kSameOrigin), "https://idp.example:8443");
  EXPECT_EQ(origin("POST", other, ReferrerPolicy::kSameOrigin), "null");
  EXPECT_EQ(origin("POST", same, ReferrerPolicy::kUnsafeUrl, true), "null");
  EXPECT_EQ(SerializeOrigin(U("https://idp.example:443/a")), "https://idp.example");
  EXPECT_EQ(SerializeOrigin(U("http://idp.example:8080/a")), "http://idp.example:8080");
}

// A page whose address names its scheme's default port, and a user name and password: the
// Origin and the Referer of a form it sends name neither.
TEST(ReferrerPolicy, OriginAndRefererLeaveOutTheDefaultPortAndTheCredentials) {
  struct Case {
    const char* page;
    const char* target;
    const char* referer;
    const char* origin;
  } const cases[] = {
      {"https://ana:secret@Idp.Example:443/login?step=1#top", "https://idp.example/s",
       "https://idp.example/login?step=1", "https://idp.example"},
      {"https://ana:secret@idp.example:443/login", "https://other.example/s", "https://idp.example/",
       "https://idp.example"},
      {"http://ana@idp.example:80/login", "http://idp.example:80/s", "http://idp.example/login", "http://idp.example"},
      {"http://idp.example:8080/login", "http://idp.example:8080/s", "http://idp.example:8080/login",
       "http://idp.example:8080"},
      {"http://[::1]:80/login", "http://[::1]/s", "http://[::1]/login", "http://[::1]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    const Url page = U(c.page);
    Initiator from{page, page};
    EXPECT_EQ(from.HeadersFor("POST", U(c.target)), std::make_pair(std::string(c.referer), std::string(c.origin)));
    EXPECT_EQ(page.Origin(), c.origin);
  }
}

// The header's last valid token wins; the meta tag holds one token, also the older names; a
// page's last valid meta tag is its policy.
TEST(ReferrerPolicy, ReadsTheHeaderAndTheMetaTag) {
  EXPECT_EQ(ParseReferrerPolicyHeader("no-referrer"), ReferrerPolicy::kNoReferrer);
  EXPECT_EQ(ParseReferrerPolicyHeader("unsafe-url, bogus"), ReferrerPolicy::kUnsafeUrl);
  EXPECT_EQ(ParseReferrerPolicyHeader("origin ,  Same-Origin"), ReferrerPolicy::kSameOrigin);
  EXPECT_FALSE(ParseReferrerPolicyHeader("bogus, never"));
  EXPECT_FALSE(ParseReferrerPolicyHeader(""));
  EXPECT_EQ(ParseReferrerMeta("never"), ReferrerPolicy::kNoReferrer);
  EXPECT_EQ(ParseReferrerMeta("always"), ReferrerPolicy::kUnsafeUrl);
  EXPECT_EQ(ParseReferrerMeta("default"), ReferrerPolicy::kStrictOriginWhenCrossOrigin);
  EXPECT_EQ(ParseReferrerMeta("origin-when-crossorigin"), ReferrerPolicy::kOriginWhenCrossOrigin);
  EXPECT_FALSE(ParseReferrerMeta("origin, unsafe-url"));

  EXPECT_FALSE(ParseHtml("<meta name=description content=origin>").referrer_policy);
  EXPECT_EQ(ParseHtml("<head><META NAME=Referrer CONTENT=No-Referrer></head>").referrer_policy,
            ReferrerPolicy::kNoReferrer);
  EXPECT_EQ(ParseHtml("<meta name=referrer content=origin><meta name=referrer content=bogus>").referrer_policy,
            ReferrerPolicy::kOrigin);
  EXPECT_EQ(ParseHtml("<meta name=referrer content=origin><p>x</p><meta name=referrer content=unsafe-url>")
                .referrer_policy,
            ReferrerPolicy::kUnsafeUrl);
}

// A redirect across origins from an address of another origin than the navigation's makes the
// origin opaque; a redirect's own Referrer-Policy holds for the hops after it.
TEST(ReferrerPolicy, AnInitiatorFollowsItsRedirects) {
  const Url page = U("https://a.example/form?x=1");
  Initiator from{page, page};
  EXPECT_EQ(from.HeadersFor("POST", U("https://a.example/s")),
            std::make_pair(std::string("https://a.example/form?x=1"), std::string("https://a.example")));
  from.Redirected(U("https://a.example/s"), U("https://b.example/t"), std::nullopt);
  EXPECT_FALSE(from.tainted) << "the first hop was of the navigation's own origin";
  EXPECT_EQ(from.HeadersFor("POST", U("https://b.example/t")),
            std::make_pair(std::string("https://a.example/"), std::string("https://a.example")));
  from.Redirected(U("https://b.example/t"), U("https://a.example/u"), ReferrerPolicy::kNoReferrer);
  EXPECT_TRUE(from.tainted);
  EXPECT_EQ(from.HeadersFor("POST", U("https://a.example/u")), std::make_pair(std::string(), std::string("null")));
  // Withheld once, it stays withheld.
  from.policy = ReferrerPolicy::kUnsafeUrl;
  EXPECT_EQ(from.HeadersFor("GET", U("https://a.example/v")).first, "");
}

}  // namespace
}  // namespace kelvaro::browser
