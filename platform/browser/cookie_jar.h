#pragma once
// The browser layer's cookies: what Set-Cookie answers store, which cookies a request sends, and
// the form in which the jar is kept in the user-data folder. Platform-neutral; the caller gives
// the current time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/url.h"

namespace kelvaro::browser {

struct Cookie {
  std::string name;
  std::string value;
  std::string domain;      // lower case, without a leading "."
  bool host_only = true;   // no Domain attribute: sent to exactly that host
  std::string path = "/";
  double expires = -1;     // Unix seconds; -1 for a session cookie
  bool persistent() const { return expires >= 0; }
  bool secure = false;
  bool http_only = false;
};

class CookieJar {
 public:
  // Stores (or replaces, or with an expiry in the past removes) the cookie of one Set-Cookie
  // header received from `from`. Cookies for another site's domain are refused.
  void SetFromHeader(const Url& from, std::string_view header, double now);

  // The Cookie header value for a request to `to` ("" when none matches).
  std::string HeaderFor(const Url& to, double now) const;

  // Every cookie that would be sent to `to`, or every cookie when `to` is absent.
  std::vector<Cookie> List(const std::optional<Url>& to, double now) const;

  // The jar without its session cookies (those without Expires or Max-Age), which live only
  // while the browser does.
  CookieJar PersistentOnly() const;

  // One cookie a line, tab-separated; unreadable lines are skipped when loading.
  std::string Serialize() const;
  static CookieJar Deserialize(std::string_view text);

  bool empty() const { return cookies_.empty(); }

 private:
  bool Matches(const Cookie& cookie, const Url& to, double now) const;
  std::vector<Cookie> cookies_;
};

// Parses an HTTP date ("Wed, 21 Oct 2015 07:28:00 GMT", also with "-" between the date parts);
// absent when unreadable.
std::optional<double> ParseHttpDate(std::string_view text);

}  // namespace kelvaro::browser
