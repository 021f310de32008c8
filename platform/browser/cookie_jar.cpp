#include "browser/cookie_jar.h"

#include "browser/ascii.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace kelvaro::browser {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool DomainMatches(const std::string& host, const std::string& domain) {
  if (host == domain) return true;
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

std::optional<double> ParseHttpDate(std::string_view text) {
  static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
  std::string s = AsciiLower(text);
  for (char& c : s) {
    if (c == '-' || c == ',') c = ' ';
  }
  // Skip the weekday.
  const size_t first_digit = s.find_first_of("0123456789");
  if (first_digit == std::string::npos) return std::nullopt;
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  char month[8] = {};
  if (std::sscanf(s.c_str() + first_digit, "%d %3s %d %d:%d:%d", &day, month, &year, &hour, &minute, &second) != 6) {
    return std::nullopt;
  }
  int mon = -1;
  for (int i = 0; i < 12; ++i) {
    if (std::string_view(month) == kMonths[i]) mon = i + 1;
  }
  if (mon < 0 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  if (year < 100) year += year < 70 ? 2000 : 1900;
  return static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(mon), static_cast<unsigned>(day)) * 86400LL +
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
  cookie.path = DefaultPath(from);
  std::optional<double> max_age;
  while (semi != std::string_view::npos) {
    const size_t next = header.find(';', semi + 1);
    const std::string_view attribute = Trim(header.substr(semi + 1, next == std::string_view::npos ? std::string_view::npos : next - semi - 1));
    semi = next;
    const size_t aeq = attribute.find('=');
    const std::string name = AsciiLower(Trim(attribute.substr(0, aeq)));
    const std::string_view value = aeq == std::string_view::npos ? std::string_view{} : Trim(attribute.substr(aeq + 1));
    if (name == "domain" && !value.empty()) {
      std::string domain = AsciiLower(value);
      if (domain.front() == '.') domain.erase(0, 1);
      if (!DomainMatches(from.host, domain)) return;  // a cookie for another site
      cookie.domain = domain;
      cookie.host_only = false;
    } else if (name == "path" && !value.empty() && value.front() == '/') {
      cookie.path = std::string(value);
    } else if (name == "max-age") {
      char* end = nullptr;
      const std::string digits(value);
      const long long seconds = std::strtoll(digits.c_str(), &end, 10);
      if (!digits.empty() && end != nullptr && *end == '\0') max_age = now + static_cast<double>(seconds);
    } else if (name == "expires") {
      if (auto when = ParseHttpDate(value)) cookie.expires = *when;
    } else if (name == "secure") {
      cookie.secure = true;
    } else if (name == "httponly") {
      cookie.http_only = true;
    }
  }
  if (max_age) cookie.expires = *max_age;

  for (auto it = cookies_.begin(); it != cookies_.end(); ++it) {
    if (it->name == cookie.name && it->domain == cookie.domain && it->path == cookie.path) {
      cookies_.erase(it);
      break;
    }
  }
  if (cookie.persistent() && cookie.expires <= now) return;  // deletion
  cookies_.push_back(cookie);
}

bool CookieJar::Matches(const Cookie& cookie, const Url& to, double now) const {
  if (cookie.persistent() && cookie.expires <= now) return false;
  if (cookie.secure && !to.IsSecure()) return false;
  if (cookie.host_only ? to.host != cookie.domain : !DomainMatches(to.host, cookie.domain)) return false;
  return PathMatches(to.path.empty() ? "/" : to.path, cookie.path);
}

std::string CookieJar::HeaderFor(const Url& to, double now) const {
  std::string header;
  for (const Cookie& c : cookies_) {
    if (!Matches(c, to, now)) continue;
    if (!header.empty()) header += "; ";
    header += c.name + "=" + c.value;
  }
  return header;
}

std::vector<Cookie> CookieJar::List(const std::optional<Url>& to, double now) const {
  std::vector<Cookie> out;
  for (const Cookie& c : cookies_) {
    if (c.persistent() && c.expires <= now) continue;
    if (!to || Matches(c, *to, now)) out.push_back(c);
  }
  return out;
}

CookieJar CookieJar::PersistentOnly() const {
  CookieJar out;
  for (const Cookie& c : cookies_) {
    if (c.persistent()) out.cookies_.push_back(c);
  }
  return out;
}

std::string CookieJar::Serialize() const {
  std::string out;
  for (const Cookie& c : cookies_) {
    char expires[32];
    std::snprintf(expires, sizeof expires, "%.0f", c.expires);
    out += c.name + "\t" + c.value + "\t" + c.domain + "\t" + (c.host_only ? "1" : "0") + "\t" + c.path +
           "\t" + expires + "\t" + (c.secure ? "1" : "0") + "\t" + (c.http_only ? "1" : "0") + "\n";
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
    if (fields.size() != 8 || fields[0].empty() || fields[2].empty()) continue;
    Cookie c;
    c.name = fields[0];
    c.value = fields[1];
    c.domain = fields[2];
    c.host_only = fields[3] == "1";
    c.path = fields[4].empty() ? "/" : fields[4];
    c.expires = std::strtod(fields[5].c_str(), nullptr);
    c.secure = fields[6] == "1";
    c.http_only = fields[7] == "1";
    jar.cookies_.push_back(c);
  }
  return jar;
}

}  // namespace kelvaro::browser
