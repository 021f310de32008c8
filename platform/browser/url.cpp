#include "browser/url.h"

#include "browser/ascii.h"

#include <cctype>

namespace kelvaro::browser {
namespace {

int DefaultPort(const std::string& scheme) {
  if (scheme == "https") return 443;
  if (scheme == "http") return 80;
  return 0;
}

// Removes "." and ".." segments of an absolute path.
std::string RemoveDotSegments(const std::string& path) {
  std::vector<std::string> segments;
  size_t start = 1;
  const bool trailing = path.size() > 1 && (path.back() == '/' || path.ends_with("/.") || path.ends_with("/.."));
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string segment = path.substr(start, end - start);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (segment != "." && !(segment.empty() && end == path.size())) {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string out;
  for (const auto& s : segments) out += "/" + s;
  if (out.empty() || (trailing && out.back() != '/')) out += "/";
  return out;
}

}  // namespace

std::string Url::PathAndQuery() const {
  std::string out = path.empty() ? "/" : path;
  if (!query.empty()) out += "?" + query;
  return out;
}

std::string Url::ToString() const {
  std::string out = scheme + ":";
  if (IsHttp() || !host.empty()) {
    out += "//" + host;
    if (explicit_port) out += ":" + std::to_string(port);
  }
  out += path;
  if (!query.empty()) out += "?" + query;
  if (!fragment.empty()) out += "#" + fragment;
  return out;
}

std::optional<Url> ParseUrl(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
  for (size_t i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  Url url;
  url.scheme = AsciiLower(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);

  const size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  const size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    url.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  if (rest.starts_with("//")) {
    rest = rest.substr(2);
    const size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos) authority = authority.substr(at + 1);  // user info is dropped
    const size_t port_colon = authority.rfind(':');
    if (port_colon != std::string_view::npos && authority.find(']') == std::string_view::npos) {
      const std::string_view digits = authority.substr(port_colon + 1);
      if (digits.empty() || digits.size() > 5) return std::nullopt;
      int port = 0;
      for (const char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        port = port * 10 + (c - '0');
      }
      if (port == 0 || port > 65535) return std::nullopt;
      url.port = port;
      url.explicit_port = true;
      authority = authority.substr(0, port_colon);
    }
    url.host = AsciiLower(authority);
  }
  if (!url.explicit_port) url.port = DefaultPort(url.scheme);
  url.path = std::string(rest);
  if (url.IsHttp()) {
    if (url.host.empty()) return std::nullopt;
    if (url.path.empty()) url.path = "/";
  }
  return url;
}

std::optional<Url> ResolveUrl(const Url& base, std::string_view reference) {
  // Surrounding blanks are not part of an address (attributes are often written with them).
  while (!reference.empty() && std::isspace(static_cast<unsigned char>(reference.front()))) reference.remove_prefix(1);
  while (!reference.empty() && std::isspace(static_cast<unsigned char>(reference.back()))) reference.remove_suffix(1);
  if (auto absolute = ParseUrl(reference)) return absolute;
  if (reference.starts_with("//")) return ParseUrl(base.scheme + ":" + std::string(reference));

  Url out = base;
  out.fragment.clear();
  std::string_view ref = reference;
  const size_t hash = ref.find('#');
  if (hash != std::string_view::npos) {
    out.fragment = std::string(ref.substr(hash + 1));
    ref = ref.substr(0, hash);
  }
  if (ref.empty()) return out;
  std::string query;
  bool has_query = false;
  const size_t question = ref.find('?');
  if (question != std::string_view::npos) {
    query = std::string(ref.substr(question + 1));
    has_query = true;
    ref = ref.substr(0, question);
  }
  if (!ref.empty()) {
    std::string path;
    if (ref.front() == '/') {
      path = std::string(ref);
    } else {
      const size_t last = base.path.rfind('/');
      path = (last == std::string::npos ? std::string("/") : base.path.substr(0, last + 1)) + std::string(ref);
    }
    out.path = RemoveDotSegments(path);
    out.query = query;
  } else if (has_query) {
    out.query = query;
  }
  return out;
}

std::string PercentEncodeFormValue(std::string_view value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : value) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string FormEncode(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    out += PercentEncodeFormValue(name) + "=" + PercentEncodeFormValue(value);
  }
  return out;
}

}  // namespace kelvaro::browser
