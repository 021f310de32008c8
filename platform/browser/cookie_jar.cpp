#include "browser/cookie_jar.h"

#include "browser/ascii.h"
#include "browser/url_host.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace kelvaro::browser {
namespace {

// The expiry of a cookie whose Max-Age is zero or less: before any other time.
constexpr double kEarliestExpiry = std::numeric_limits<double>::lowest();

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// `host` and `domain` are canonical hosts (lower-case ASCII, IDN labels as "xn--"). An IP address
// matches only itself: "1.2.3.4" is no subdomain of "2.3.4".
bool DomainMatches(const std::string& host, const std::string& domain) {
  if (host == domain) return true;
  if (IsIpAddressHost(host)) return false;
  return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

bool PathMatches(const std::string& request_path, const std::string& cookie_path) {
  if (request_path == cookie_path) return true;
  if (!request_path.starts_with(cookie_path)) return false;
  return cookie_path.back() == '/' || request_path[cookie_path.size()] == '/';
}

std::string DefaultPath(const Url& url) {
  const size_t last = url.path.rfind('/');
  if (url.path.empty() || url.path[0] != '/' || last == 0 || last == std::string::npos) return "/";
  return url.path.substr(0, last);
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
long long DaysFromCivil(int y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

}  // namespace

std::optional<double> ParseCookieDate(std::string_view text) {
  static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
  const auto is_delimiter = [](unsigned char c) {
    return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
  };
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  // The number of 1 to `most` digits at the start of `token`, when at least `least` digits come
  // first and no further digit follows them; advances `token` past them.
  const auto leading_number = [&](std::string_view& token, size_t least, size_t most) -> std::optional<int> {
    size_t n = 0;
    while (n < token.size() && is_digit(token[n])) ++n;
    if (n < least || n > most) return std::nullopt;
    int value = 0;
    for (size_t i = 0; i < n; ++i) value = value * 10 + (token[i] - '0');
    token.remove_prefix(n);
    return value;
  };
  const auto time_of = [&](std::string_view token, int& h, int& m, int& sec) {
    const auto hour = leading_number(token, 1, 2);
    if (!hour || token.empty() || token[0] != ':') return false;
    token.remove_prefix(1);
    const auto minute = leading_number(token, 1, 2);
    if (!minute || token.empty() || token[0] != ':') return false;
    token.remove_prefix(1);
    const auto second = leading_number(token, 1, 2);
    if (!second) return false;
    h = *hour, m = *minute, sec = *second;
    return true;
  };

  bool found_time = false, found_day = false, found_month = false, found_year = false;
  int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_delimiter(static_cast<unsigned char>(text[i]))) ++i;
    const size_t start = i;
    while (i < text.size() && !is_delimiter(static_cast<unsigned char>(text[i]))) ++i;
    if (i == start) break;
    const std::string_view token = text.substr(start, i - start);
    // Each part is taken from the first token that has its form, in this order.
    if (!found_time && time_of(token, hour, minute, second)) {
      found_time = true;
      continue;
    }
    std::string_view rest = token;
    if (!found_day) {
      if (const auto n = leading_number(rest, 1, 2)) {
        day = *n;
        found_day = true;
        continue;
      }
    }
    if (!found_month && token.size() >= 3) {
      const std::string prefix = AsciiLower(token.substr(0, 3));
      for (int m = 0; m < 12; ++m) {
        if (prefix == kMonths[m]) month = m + 1;
      }
      if (month != 0) {
        found_month = true;
        continue;
      }
    }
    rest = token;
    if (!found_year) {
      if (const auto n = leading_number(rest, 2, 4)) {
        year = *n;
        found_year = true;
      }
    }
  }
  if (!found_time || !found_day || !found_month || !found_year) return std::nullopt;
  if (year >= 70 && year <= 99) year += 1900;
  if (year >= 0 && year <= 69) year += 2000;
  if (day < 1 || day > 31 || year < 1601 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  // The date must exist: no 31 April, no 29 February outside a leap year.
  static const int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day > kDaysInMonth[month - 1] + (month == 2 && leap ? 1 : 0)) return std::nullopt;
  return static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400LL +
                             hour * 3600 + minute * 60 + second);
}

void CookieJar::SetFromHeader(const Url& from, std::string_view header, double now) {
  size_t semi = header.find(';');
  const std::string_view pair = Trim(header.substr(0, semi));
  const size_t eq = pair.find('=');
  if (eq == std::string_view::npos || eq == 0) return;
  // Control characters have no place in a cookie, and would break the jar's line form.
  for (const char c : header) {
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return;
    if (c == '\x7F') return;
  }
  Cookie cookie;
  cookie.name = std::string(Trim(pair.substr(0, eq)));
  cookie.value = std::string(Trim(pair.substr(eq + 1)));
  if (cookie.name.find('\t') != std::string::npos || cookie.value.find('\t') != std::string::npos) return;
  cookie.domain = from.host;
  // Of each attribute the last one counts: a later Domain or Path overrides an earlier one, also
  // when its own value is of no use (a Path that is no path sets the default one).
  std::optional<std::string> domain_attribute;
  std::optional<std::string_view> path_attribute;
  std::optional<double> max_age, expires;
  while (semi != std::string_view::npos) {
    const size_t next = header.find(';', semi + 1);
    const std::string_view attribute = Trim(header.substr(semi + 1, next == std::string_view::npos ? std::string_view::npos : next - semi - 1));
    semi = next;
    const size_t aeq = attribute.find('=');
    const std::string name = AsciiLower(Trim(attribute.substr(0, aeq)));
    const std::string_view value = aeq == std::string_view::npos ? std::string_view{} : Trim(attribute.substr(aeq + 1));
    if (name == "domain" && !value.empty()) {  // an empty Domain is no Domain at all
      domain_attribute = std::string(value.front() == '.' ? value.substr(1) : value);
    } else if (name == "path") {
      path_attribute = value;
    } else if (name == "max-age") {
      // An optional "-" and digits, nothing else (no "+", no spaces); zero or less expires the
      // cookie at once, however far below zero.
      const bool negative = !value.empty() && value.front() == '-';
      const std::string_view digits = value.substr(negative ? 1 : 0);
      if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) {
        const long long seconds = std::strtoll(std::string(digits).c_str(), nullptr, 10);  // at most LLONG_MAX
        max_age = negative || seconds == 0 ? kEarliestExpiry : now + static_cast<double>(seconds);
      }
    } else if (name == "expires") {
      if (const auto when = ParseCookieDate(value)) expires = *when;
    } else if (name == "secure") {
      cookie.secure = true;
    } else if (name == "httponly") {
      cookie.http_only = true;
    }
  }
  // "Domain=." names no domain once its dot is gone: the cookie stays the host's own.
  if (domain_attribute && !domain_attribute->empty()) {
    // Read as a host, so that it compares with the parsed host of an address: lower case,
    // non-ASCII labels as "xn--", an IPv4 address in its dotted form.
    const auto domain = ParseHost(*domain_attribute, false);
    if (!domain || !DomainMatches(from.host, *domain)) return;  // a cookie for another site
    cookie.domain = *domain;
    cookie.host_only = false;
  }
  cookie.path = path_attribute && !path_attribute->empty() && path_attribute->front() == '/'
                    ? std::string(*path_attribute)
                    : DefaultPath(from);
  // Either attribute makes the cookie persistent, with Max-Age before Expires; without them it is a
  // session cookie.
  if (max_age || expires) {
    cookie.persistent = true;
    cookie.expires = max_age ? *max_age : *expires;
  }

  // Expired cookies leave the jar whenever it changes.
  std::erase_if(cookies_, [now](const Cookie& c) { return c.persistent && c.expires <= now; });
  const bool deletion = cookie.persistent && cookie.expires <= now;
  const auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie& c) {
    return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
  });
  if (same != cookies_.end()) {
    // A cookie that replaces another keeps its creation time, and the jar is in the order of
    // creation: it takes the old one's place.
    if (deletion) cookies_.erase(same);
    else *same = cookie;
    return;
  }
  if (!deletion) cookies_.push_back(cookie);
}

bool CookieJar::Matches(const Cookie& cookie, const Url& to, double now) const {
  if (cookie.persistent && cookie.expires <= now) return false;
  if (cookie.secure && !to.IsSecure()) return false;
  if (cookie.host_only ? to.host != cookie.domain : !DomainMatches(to.host, cookie.domain)) return false;
  return PathMatches(to.path.empty() ? "/" : to.path, cookie.path);
}

std::string CookieJar::HeaderFor(const Url& to, double now) const {
  std::vector<const Cookie*> sent;
  for (const Cookie& c : cookies_) {
    if (Matches(c, to, now)) sent.push_back(&c);
  }
  // Longer paths first, then the earlier created, which the jar's order already is.
  std::stable_sort(sent.begin(), sent.end(),
                   [](const Cookie* a, const Cookie* b) { return a->path.size() > b->path.size(); });
  std::string header;
  for (const Cookie* c : sent) {
    if (!header.empty()) header += "; ";
    header += c->name + "=" + c->value;
  }
  return header;
}

std::vector<Cookie> CookieJar::List(const std::optional<Url>& to, double now) const {
  std::vector<Cookie> out;
  for (const Cookie& c : cookies_) {
    if (c.persistent && c.expires <= now) continue;
    if (!to || Matches(c, *to, now)) out.push_back(c);
  }
  return out;
}

CookieJar CookieJar::PersistentOnly(double now) const {
  CookieJar out;
  for (const Cookie& c : cookies_) {
    if (c.persistent && c.expires > now) out.cookies_.push_back(c);
  }
  return out;
}

std::string CookieJar::Serialize() const {
  std::string out;
  for (const Cookie& c : cookies_) {
    char expires[32];
    std::snprintf(expires, sizeof expires, "%.0f", c.expires);
    out += c.name + "\t" + c.value + "\t" + c.domain + "\t" + (c.host_only ? "1" : "0") + "\t" + c.path +
           "\t" + expires + "\t" + (c.secure ? "1" : "0") + "\t" + (c.http_only ? "1" : "0") + "\t" + (c.persistent ? "1" : "0") + "\n";
  }
  return out;
}

CookieJar CookieJar::Deserialize(std::string_view text) {
  CookieJar jar;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    std::vector<std::string> fields;
    size_t f = 0;
    while (true) {
      const size_t tab = line.find('\t', f);
      fields.emplace_back(line.substr(f, tab == std::string_view::npos ? std::string_view::npos : tab - f));
      if (tab == std::string_view::npos) break;
      f = tab + 1;
    }
    if ((fields.size() != 8 && fields.size() != 9) || fields[0].empty() || fields[2].empty()) continue;
    Cookie c;
    c.name = fields[0];
    c.value = fields[1];
    c.domain = fields[2];
    c.host_only = fields[3] == "1";
    c.path = fields[4].empty() ? "/" : fields[4];
    c.expires = std::strtod(fields[5].c_str(), nullptr);
    c.secure = fields[6] == "1";
    c.http_only = fields[7] == "1";
    // Earlier versions wrote no flag, and -1 as the expiry of a session cookie.
    c.persistent = fields.size() == 9 ? fields[8] == "1" : c.expires >= 0;
    if (!c.persistent) c.expires = -1;
    jar.cookies_.push_back(c);
  }
  return jar;
}

}  // namespace kelvaro::browser
