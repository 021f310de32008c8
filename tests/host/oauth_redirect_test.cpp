#include "host/oauth_redirect.h"

#include <gtest/gtest.h>

namespace kelvaro {
namespace {

TEST(OAuthRedirect, ReadsFormDecodedQueryParameters) {
  struct Case {
    const char* uri;
    const char* name;
    std::optional<std::string> value;
  } const cases[] = {
      {"veltra-kelvaro://cb?code=abc&state=s1", "code", "abc"},
      {"veltra-kelvaro://cb?state=s1&code=a%2Bb%2F%3D+c", "code", "a+b/= c"},
      {"veltra-kelvaro://cb?code=first&code=second", "code", "first"},
      {"veltra-kelvaro://cb?code=x#code=fragment", "code", "x"},
      {"veltra-kelvaro://cb?error=access_denied&state=s1", "code", std::nullopt},
      {"veltra-kelvaro://cb?code=&state=s1", "code", std::nullopt},
      {"veltra-kelvaro://cb?code", "code", std::nullopt},
      {"veltra-kelvaro://cb", "code", std::nullopt},
      {"veltra-kelvaro://cb?xcode=1&code=2", "code", "2"},
      {"veltra-kelvaro://cb?code=100%&state=1", "code", "100%"},  // a stray "%" stays
      {"https://idp/auth?state=0123456789abcdef0123456789abcdef&lang=es", "state",
       "0123456789abcdef0123456789abcdef"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QueryParameter(c.uri, c.name), c.value) << c.uri;
  }
}

TEST(OAuthRedirect, RedactsCodeAndStateForTheLog) {
  EXPECT_EQ(RedactOAuthParameters("veltra-kelvaro://cb?code=secret&state=s1&x=1#f"),
            "veltra-kelvaro://cb?code=[REDACTED]&state=[REDACTED]&x=1#f");
  EXPECT_EQ(RedactOAuthParameters("https://idp/authorize?client_id=c&state=abc&ui_locales=es"),
            "https://idp/authorize?client_id=c&state=[REDACTED]&ui_locales=es");
  EXPECT_EQ(RedactOAuthParameters("https://idp/login"), "https://idp/login");
  EXPECT_EQ(RedactOAuthParameters("https://idp/p?codes=1&code"), "https://idp/p?codes=1&code");
}

}  // namespace
}  // namespace kelvaro
