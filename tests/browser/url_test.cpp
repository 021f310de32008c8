#include "browser/url.h"

#include <gtest/gtest.h>

namespace kelvaro::browser {
namespace {

TEST(BrowserUrl, ParsesAndPrintsAbsoluteAddresses) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    int port;
    const char* path_and_query;
    const char* printed;
  } const cases[] = {
      {"https://Login.Example:8082/a/b?x=1#frag", "https", "login.example", 8082, "/a/b?x=1",
       "https://login.example:8082/a/b?x=1#frag"},
      {"http://127.0.10.1", "http", "127.0.10.1", 80, "/", "http://127.0.10.1/"},
      {"https://user:pw@host/p", "https", "host", 443, "/p", "https://host/p"},
      {"veltra-kelvaro://callback?code=a%2Bb&state=1", "veltra-kelvaro", "callback", 0, "/?code=a%2Bb&state=1",
       "veltra-kelvaro://callback?code=a%2Bb&state=1"},
  };
  for (const auto& c : cases) {
    const auto url = ParseUrl(c.text);
    ASSERT_TRUE(url) << c.text;
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    if (url->IsHttp()) {
      EXPECT_EQ(url->PathAndQuery(), c.path_and_query);
    }
    EXPECT_EQ(url->ToString(), c.printed);
  }
  for (const char* bad : {"", "no-scheme", "https://", "https://host:0/", "https://host:99999/", "https://host:8a/",
                          "1http://x"}) {
    EXPECT_FALSE(ParseUrl(bad)) << bad;
  }
}

TEST(BrowserUrl, ResolvesReferencesAgainstABase) {
  const auto base = ParseUrl("https://idp.example:8082/auth/login/form?step=1");
  ASSERT_TRUE(base);
  const std::pair<const char*, const char*> cases[] = {
      {"/oauth/authorize?x=1", "https://idp.example:8082/oauth/authorize?x=1"},
      {"next", "https://idp.example:8082/auth/login/next"},
      {"../up", "https://idp.example:8082/auth/up"},
      {"./same?y=2", "https://idp.example:8082/auth/login/same?y=2"},
      {"?only=query", "https://idp.example:8082/auth/login/form?only=query"},
      {"//other.example/p", "https://other.example/p"},
      {"veltra-kelvaro://cb?code=1", "veltra-kelvaro://cb?code=1"},
      {"  /trimmed ", "https://idp.example:8082/trimmed"},
      {"/a/../../b", "https://idp.example:8082/b"},
  };
  for (const auto& [ref, expected] : cases) {
    const auto url = ResolveUrl(*base, ref);
    ASSERT_TRUE(url) << ref;
    EXPECT_EQ(url->ToString(), expected) << ref;
  }
}

TEST(BrowserUrl, FormEncodingEscapesEverythingButUnreservedCharacters) {
  EXPECT_EQ(FormEncode({{"user", "ana maria"}, {"pass", "p&ss=w0rd+%"}, {"n", "\xC3\xB1"}}),
            "user=ana+maria&pass=p%26ss%3Dw0rd%2B%25&n=%C3%B1");
  EXPECT_EQ(FormEncode({}), "");
}

}  // namespace
}  // namespace kelvaro::browser
