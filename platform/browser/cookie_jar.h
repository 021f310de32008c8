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
  std::string domain;      // a canonical host (as Url::host), without a leading "."
  bool host_only = true;   // no Domain attribute: sent to exactly that host
  std::string path = "/";
  // Whether the cookie outlives the browser (it came with Expires or Max-Age) is a flag of its own:
  // its expiry may be any time, also one before 1970.
  bool persistent = false;
  double expires = -1;     // Unix seconds when persistent; -1 for a session cookie, as it is reported
  bool secure = false;
  bool http_only = false;
};

class CookieJar {
 public:
  // Stores (or replaces, or with an expiry in the past removes) the cookie of one Set-Cookie
  // header received from `from`. Cookies for another site's domain are refused; of repeated
  // attributes the last one counts. Max-Age wins over Expires; a Max-Age of zero or less, like an
  // Expires in the past, deletes the cookie. Cookies expired by `now` leave the jar.
  void SetFromHeader(const Url& from, std::string_view header, double now);

  // The Cookie header value for a request to `to` ("" when none matches): cookies with longer
  // paths first, then the earlier created ones (a replaced cookie keeps its creation time).
  std::string HeaderFor(const Url& to, double now) const;

  // Every cookie that would be sent to `to`, or every cookie when `to` is absent.
  std::vector<Cookie> List(const std::optional<Url>& to, double now) const;

  // The jar as it is kept in the user-data folder: without its session cookies (those without
  // Expires or Max-Age), which live only while the browser does, and without the cookies expired
  // by `now`.
  CookieJar PersistentOnly(double now) const;

  // One cookie a line, tab-separated, its persistent flag last; unreadable lines are skipped when
  // loading. Lines of earlier versions, without the flag, are read too: in them a session cookie
  // has the expiry -1.
  std::string Serialize() const;
  static CookieJar Deserialize(std::string_view text);

  bool empty() const { return cookies_.empty(); }

 private:
  bool Matches(const Cookie& cookie, const Url& to, double now) const;
  std::vector<Cookie> cookies_;
};

// Reads the date of an Expires attribute as browsers do (the cookie date algorithm): the usual
// "Wed, 21 Oct 2015 07:28:00 GMT", the older "Wednesday, 21-Oct-15 07:28:00 GMT" and
// "Wed Oct 21 07:28:00 2015", and other orders of the same parts. Unix seconds, also before 1970;
// absent when unreadable or when no such date exists.
std::optional<double> ParseCookieDate(std::string_view text);

}  // namespace kelvaro::browser
