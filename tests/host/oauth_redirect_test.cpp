/*
 * Tests two functions: one that reads a single query parameter from a redirect address, and one
 * that hides parameter values before an address is logged. Each case table holds an address and
 * its expected result, and each loop prints the failing address next to the mismatch.
 */
#include "host/oauth_redirect.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelvaro {
namespace {

// Cases show that values are form-decoded: "+" becomes a space and "%2B" becomes "+". They also
// show that the first of two equal names wins and that a "#" fragment is not searched. An empty
// value, or a name with no "=", gives no value. Names must match exactly, so "xcode" does not
// match "code".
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

// Only the flow's own parameters show their values, and never the code or the state.
TEST(OAuthRedirect, RedactsForTheLogWhatIsNotTheFlowsOwn) {
  // These are the only names whose values may stay visible, yet "state" is redacted in the cases
  // even though it is listed here. The code and the state are hidden whatever the list says.
  const std::vector<std::string> flow = {"response_type", "client_id", "state", "ui_locales", "_t"};
  struct Case {
    const char* uri;
    const char* logged;
  } const cases[] = {
      {"veltra-kelvaro://cb?code=secret&state=s1&x=1#f", "veltra-kelvaro://cb?code=[REDACTED]&state=[REDACTED]&x=[REDACTED]#f"},
      {"https://idp/authorize?client_id=c&state=abc&ui_locales=es&_t=17",
       "https://idp/authorize?client_id=c&state=[REDACTED]&ui_locales=es&_t=17"},
      {"veltra-kelvaro://cb?error=access_denied&error_description=no+way&state=s",
       "veltra-kelvaro://cb?error=access_denied&error_description=no+way&state=[REDACTED]"},
      {"https://idp/login?username=ane&password=p%40ss&client_id=c",
       "https://idp/login?username=[REDACTED]&password=[REDACTED]&client_id=c"},
      {"https://idp/login", "https://idp/login"},
      {"https://idp/p?codes=1&code", "https://idp/p?codes=[REDACTED]&code"},
      // A fragment's pairs by the same rule, also without a query, and a "?" inside a fragment.
      {"https://idp/cb#access_token=t0k&state=s&client_id=c&x", "https://idp/cb#access_token=[REDACTED]&state=[REDACTED]&client_id=c&x"},
      {"https://idp/cb?client_id=c&id=7#id=7&_t=1", "https://idp/cb?client_id=c&id=[REDACTED]#id=[REDACTED]&_t=1"},
      {"https://idp/cb#a?password=p", "https://idp/cb#a?password=[REDACTED]"},
  };
  // Pairs without "=" ("&code", "&x") are left as they are. Query pairs and fragment pairs are
  // redacted by the same rule, so "id=7" is hidden in both.
  for (const auto& c : cases) EXPECT_EQ(RedactOAuthParameters(c.uri, flow), c.logged) << c.uri;
  // Names are percent-decoded ("%5Fz" gives "_z"). A name with no value ("y") still counts, and
  // nothing after "#" is listed.
  EXPECT_EQ(QueryParameterNames("https://idp/a?x=1&y&%5Fz=2#q=3"), (std::vector<std::string>{"x", "y", "_z"}));
}

}  // namespace
}  // namespace kelvaro
