#include "browser/url.h"

#include <gtest/gtest.h>

#include "browser/url_host.h"

namespace kelvaro::browser {
namespace {

constexpr const char* kFails = nullptr;

struct Case {
  const char* input;
  const char* expected;  // the address written back, or kFails
};

void ExpectParses(const Case& c, const std::optional<Url>& url) {
  if (c.expected == kFails) {
    EXPECT_FALSE(url) << c.input << " read as " << url->ToString();
    return;
  }
  ASSERT_TRUE(url) << c.input;
  EXPECT_EQ(url->ToString(), c.expected) << c.input;
  // The canonical form reads back as itself.
  const auto again = ParseUrl(url->ToString());
  ASSERT_TRUE(again) << c.expected;
  EXPECT_EQ(again->ToString(), c.expected);
}

TEST(BrowserUrl, ReadsAbsoluteAddressesAsBrowsersDo) {
  const Case cases[] = {
      // Controls and spaces around the address go, tabs and newlines in it too.
      {"\t\n \x01https://EXAMPLE.org/a\tb\nc\r \x1f", "https://example.org/abc"},
      {"  http://h/ a ", "http://h/%20a"},
      // Slashes and backslashes after a web scheme, any number of them.
      {"https:example.org", "https://example.org/"},
      {"https://////example.com///", "https://example.com///"},
      {"http:\\\\h\\a\\b", "http://h/a/b"},
      // Ports: digits up to 65535, the scheme's default left out, an empty one none.
      {"http://f:0/c", "http://f:0/c"},
      {"http://f:00080/c", "http://f/c"},
      {"http://f:/c", "http://f/c"},
      {"https://h:443/", "https://h/"},
      {"https://h:80/", "https://h:80/"},
      {"http://h:65535", "http://h:65535/"},
      {"http://h:65536", kFails},
      {"http://h:8a", kFails},
      {"http://h:-1", kFails},
      {"http://h:99999999999999999999", kFails},
      {"https://:443", kFails},
      {"https://", kFails},
      {"https://user:pass@", kFails},
      // Domains: percent-decoded, lower-cased, refused for characters no domain holds.
      {"http://EXAMPLE.com", "http://example.com/"},
      {"https://exam%70le.org", "https://example.org/"},
      {"https://exa%23mple.org", kFails},
      {"http://ex ample.org", kFails},
      {"http://a<b", kFails},
      {"http://a^b", kFails},
      {"http://a|b", kFails},
      {"http://a%00b", kFails},
      {"http://a%zzb", kFails},
      {"http://a.%FF/", kFails},  // no UTF-8 character
      // Non-ASCII labels to their ASCII form, also when escaped, and full-width letters and digits.
      {"http://B\xC3\xBC" "cher.example/", "http://xn--bcher-kva.example/"},
      {"https://\xE2\x98\x95.example", "https://xn--53h.example/"},
      {"https://%E2%98%95.example", "https://xn--53h.example/"},
      {"http://\xEF\xBD\x97\xEF\xBD\x97\xEF\xBD\x97.example", "http://www.example/"},
      {"http://\xE2\x91\xA0.\xE2\x91\xA1.\xE2\x91\xA2.\xE2\x91\xA3", "http://1.2.3.4/"},
      // IPv4 in every number form, and what is refused when the host ends in a number.
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://0177.0.0.1", "http://127.0.0.1/"},
      {"http://2130706433", "http://127.0.0.1/"},
      {"http://127.0.0.1.", "http://127.0.0.1/"},
      {"http://1.2.65535", "http://1.2.255.255/"},
      {"http://0xffffffff", "http://255.255.255.255/"},
      {"http://0x", "http://0.0.0.0/"},
      {"http://1.2.3.4.example", "http://1.2.3.4.example/"},
      {"http://4294967296", kFails},
      {"http://1.2.65536", kFails},
      {"http://256.0.0.1", kFails},
      {"http://255.255.4000.1", kFails},
      {"http://1.2.3.4.5", kFails},
      {"http://1.2.3.09", kFails},
      {"http://test.42", kFails},
      {"http://example.0x1g", "http://example.0x1g/"},
      // IPv6: compressed at the longest run of zeros, lower case, an IPv4 tail in hexadecimal.
      {"http://[0:0::1]/", "http://[::1]/"},
      {"http://[2001:DB8:0:0:1:0:0:1]:8080/", "http://[2001:db8::1:0:0:1]:8080/"},
      {"http://[1:0:0:2::3:0]", "http://[1::2:0:0:3:0]/"},
      {"http://[1:2:3:4:5:6:7:8]", "http://[1:2:3:4:5:6:7:8]/"},
      {"http://[::ffff:192.168.0.1]", "http://[::ffff:c0a8:1]/"},
      {"http://[::]", "http://[::]/"},
      {"http://[::1", kFails},
      {"http://[:1]", kFails},
      {"http://[1::1::1]", kFails},
      {"http://[1:2:3:4:5:6:7:8:9]", kFails},
      {"http://[1:2:3]", kFails},
      {"http://[1:2:3:]", kFails},
      {"http://[ffff::127.0.0.4000]", kFails},
      {"http://[ffff::127.00.0.1]", kFails},
      {"http://[ffff::127.0.0]", kFails},
      {"http://[1:1:1:1:1:1:1:127.0.0.1]", kFails},
      {"http://[0:0::%31]", kFails},
      {"http://[www.example.com]/", kFails},
      // Dot segments, also escaped, go; others stay.
      {"http://h/foo/bar/../ton", "http://h/foo/ton"},
      {"http://h/a/%2e/b/%2E%2e/c", "http://h/a/c"},
      {"http://h/a/b/.%2e", "http://h/a/"},
      {"http://h/a/b/.", "http://h/a/b/"},
      {"http://h/..", "http://h/"},
      {"http://h/a/..b/.c", "http://h/a/..b/.c"},
      // The path, query and fragment escape sets, UTF-8 first; a "%" stays as it is.
      {"http://h/a b<c>\"d`{e}^'|", "http://h/a%20b%3Cc%3E%22d%60%7Be%7D%5E'|"},
      {"http://h/\xC3\xB1/%zz", "http://h/%C3%B1/%zz"},
      {"http://h/?a b'c\"d<>`{}^", "http://h/?a%20b%27c%22d%3C%3E`{}^"},
      {"http://h/?\xC3\xB1", "http://h/?%C3%B1"},
      {"http://h/?", "http://h/?"},
      {"http://h/#a b\"<>`'{}#", "http://h/#a%20b%22%3C%3E%60'{}#"},
      {"http://h/#", "http://h/#"},
      // Other schemes: the host as written, a path of one text, the apostrophe left in the query.
      {"veltra-kelvaro://callback?code=a%2Bb&state=1", "veltra-kelvaro://callback?code=a%2Bb&state=1"},
      {"Veltra-Kelvaro://CallBack/x", "veltra-kelvaro://CallBack/x"},
      {"x://h/?'", "x://h/?'"},
      {"about:blank", "about:blank"},
      {"mailto:a b\xC3\xB1", "mailto:a b%C3%B1"},
      {"web+demo:/.//not-a-host/", "web+demo:/.//not-a-host/"},
      {"x://[1::1]/", "x://[1::1]/"},
      {"x://a^b/", kFails},
      // No scheme, no base; files are not opened.
      {"", kFails},
      {"no-scheme", kFails},
      {"1http://x", kFails},
      {"//h/p", kFails},
      {"file:///C:/x", kFails},
  };
  for (const auto& c : cases) ExpectParses(c, ParseUrl(c.input));
}

// A user name and password are read apart from the host, the last "@" ending them; the port and
// host are the address's own.
TEST(BrowserUrl, KeepsUserNameAndPasswordApartFromTheHost) {
  struct Parts {
    const char* input;
    const char* username;
    const char* password;
    const char* host;
    int port;
    const char* printed;
  } const cases[] = {
      {"https://user:pa%20ss@h/", "user", "pa%20ss", "h", 443, "https://user:pa%20ss@h/"},
      {"http://h:80@evil.example/", "h", "80", "evil.example", 80, "http://h:80@evil.example/"},
      {"http://a@b@c:8080/", "a%40b", "", "c", 8080, "http://a%40b@c:8080/"},
      {"http://a:b:c@h/", "a", "b%3Ac", "h", 80, "http://a:b%3Ac@h/"},
      {"http://us er:p\xC3\xB1@h/", "us%20er", "p%C3%B1", "h", 80, "http://us%20er:p%C3%B1@h/"},
      {"http://@h/", "", "", "h", 80, "http://h/"},
      {"http://:@h/", "", "", "h", 80, "http://h/"},
      {"http://u@h.example\\@evil/", "u", "", "h.example", 80, "http://u@h.example/@evil/"},
  };
  for (const auto& c : cases) {
    const auto url = ParseUrl(c.input);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->username, c.username) << c.input;
    EXPECT_EQ(url->password, c.password) << c.input;
    EXPECT_EQ(url->host, c.host) << c.input;
    EXPECT_EQ(url->port, c.port) << c.input;
    EXPECT_EQ(url->ToString(), c.printed) << c.input;
  }
  const auto with_default = ParseUrl("https://u:p@Idp.Example:443/a?b#c");
  ASSERT_TRUE(with_default);
  EXPECT_FALSE(with_default->explicit_port);
  EXPECT_EQ(with_default->port, 443);
  EXPECT_EQ(with_default->PathAndQuery(), "/a?b");
  EXPECT_EQ(with_default->Origin(), "https://idp.example");
  EXPECT_EQ(ParseUrl("http://[::1]:8080/")->Origin(), "http://[::1]:8080");
  EXPECT_EQ(ParseUrl("about:blank")->Origin(), "null");
}

TEST(BrowserUrl, ResolvesReferencesAgainstABase) {
  const auto base = ParseUrl("http://example.org/foo/bar?q=1#f");
  ASSERT_TRUE(base);
  const Case cases[] = {
      {"http://f:0/c", "http://f:0/c"},
      {"http://f:00080/c", "http://f/c"},
      {"http://f:/c", "http://f/c"},
      {"http:foo.com", "http://example.org/foo/foo.com"},  // the same scheme: relative
      {"http:/x", "http://example.org/x"},
      {"https:foo.com", "https://foo.com/"},  // another one: absolute
      {"//h2/x", "http://h2/x"},
      {"\\\\h2\\x", "http://h2/x"},
      {"/\\h2", "http://h2/"},
      {"/a/../../b", "http://example.org/b"},
      {"../../../x", "http://example.org/x"},
      {"./", "http://example.org/foo/"},
      {"\\x\\..\\demo/.\\", "http://example.org/demo/"},
      {"baz", "http://example.org/foo/baz"},
      {"?only=query", "http://example.org/foo/bar?only=query"},
      {"#other", "http://example.org/foo/bar?q=1#other"},
      {"", "http://example.org/foo/bar?q=1"},
      {"  \t/trimmed ", "http://example.org/trimmed"},
      {"a b?c d#e f", "http://example.org/foo/a%20b?c%20d#e%20f"},
      {"http://user:pw@other/", "http://user:pw@other/"},
      {"veltra-kelvaro://cb?code=1", "veltra-kelvaro://cb?code=1"},
      {"//", kFails},
      {"http://[::1", kFails},
      {"http://h:70000/", kFails},
  };
  for (const auto& c : cases) ExpectParses(c, ResolveUrl(*base, c.input));

  // A relative reference keeps the base's user name and password; an address of one text can
  // take only a fragment.
  EXPECT_EQ(ResolveUrl(*ParseUrl("http://u:p@h:81/a/b"), "c")->ToString(), "http://u:p@h:81/a/c");
  EXPECT_EQ(ResolveUrl(*ParseUrl("about:blank"), "#f")->ToString(), "about:blank#f");
  EXPECT_FALSE(ResolveUrl(*ParseUrl("about:blank"), "x"));
}

// What the cookie jar asks of a host: whether it is an IP address, and a Domain attribute's
// value read as a host.
TEST(BrowserUrl, TellsIpAddressHostsFromDomains) {
  EXPECT_TRUE(IsIpAddressHost("127.0.0.1"));
  EXPECT_TRUE(IsIpAddressHost("[::1]"));
  EXPECT_FALSE(IsIpAddressHost("idp.example"));
  EXPECT_FALSE(IsIpAddressHost("1.2.3.4.example"));
  EXPECT_EQ(ParseHost("0x7f.1", false), "127.0.0.1");
  EXPECT_EQ(ParseHost("B\xC3\xBC" "cher.Example", false), "xn--bcher-kva.example");
  EXPECT_FALSE(ParseHost("exa mple", false));
}

TEST(BrowserUrl, FormEncodingEscapesEverythingButUnreservedCharacters) {
  EXPECT_EQ(FormEncode({{"user", "ana maria"}, {"pass", "p&ss=w0rd+%"}, {"n", "\xC3\xB1"}}),
            "user=ana+maria&pass=p%26ss%3Dw0rd%2B%25&n=%C3%B1");
  EXPECT_EQ(FormEncode({}), "");
}

}  // namespace
}  // namespace kelvaro::browser
