#pragma once
// Web addresses as the browser layer needs them: splitting, resolving a reference against a base
// (redirect targets, form actions) and the form encoding. Platform-neutral.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvaro::browser {

struct Url {
  std::string scheme;    // lower case, without ":"
  std::string host;      // lower case
  int port = 0;          // explicit or the scheme's default (80 / 443); 0 when unknown
  bool explicit_port = false;
  std::string path;      // begins with "/" for http(s)
  std::string query;     // without "?"
  std::string fragment;  // without "#"

  bool IsHttp() const { return scheme == "http" || scheme == "https"; }
  bool IsSecure() const { return scheme == "https"; }
  // Path and query as sent in a request line.
  std::string PathAndQuery() const;
  std::string ToString() const;
};

// Parses an absolute address; absent when it has no scheme or (for http/https) no host.
std::optional<Url> ParseUrl(std::string_view text);

// Resolves a reference (absolute, scheme-relative, absolute-path, relative or query-only)
// against a base address.
std::optional<Url> ResolveUrl(const Url& base, std::string_view reference);

// application/x-www-form-urlencoded, as forms submit.
std::string FormEncode(const std::vector<std::pair<std::string, std::string>>& fields);
std::string PercentEncodeFormValue(std::string_view value);

}  // namespace kelvaro::browser
