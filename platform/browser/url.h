#pragma once
// Web addresses as browsers read them: the parser reads an address on its own or a reference
// against a base (redirect targets, form actions) the same way, and writes it back in its one
// canonical form; plus the form encoding. Only web addresses (http, https and the other schemes
// with a host of their own) and the addresses of other schemes are read; "file:" ones are
// refused, since the browser opens no files. Platform-neutral but for the IDN conversion
// (idn.h).

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvaro::browser {

struct Url {
  std::string scheme;  // lower case, without ":"
  // The user name and password an address may carry before its host, escaped. They are kept so
  // that the address reads back as it was given, and are never sent: requests, Origin, Referer,
  // cookies and the error page name the host alone.
  std::string username;
  std::string password;
  // The host's canonical text: a domain in lower-case ASCII (non-ASCII labels as "xn--"), IPv4 in
  // dotted decimal, IPv6 in brackets ("[::1]"), or another scheme's host as written, escaped.
  std::string host;
  bool has_host = false;  // also an empty host: "foo:///x" has one, "foo:/x" none
  // The port a connection goes to: the address's own, else its scheme's default (80, 443); 0
  // when there is neither.
  int port = 0;
  bool explicit_port = false;  // the address names a port, one other than its scheme's default
  std::string path;            // escaped; "/" and segments for http(s), never with "." or ".." in it
  bool opaque_path = false;    // a path that is one text and no segments ("about:blank", "mailto:x")
  std::string query;           // without "?", escaped
  bool has_query = false;      // "?" alone is an empty query, which is written back
  std::string fragment;        // without "#", escaped
  bool has_fragment = false;

  bool IsHttp() const { return scheme == "http" || scheme == "https"; }
  bool IsSecure() const { return scheme == "https"; }
  // A query or fragment is there when it has text or its flag is set.
  bool HasQuery() const { return has_query || !query.empty(); }
  bool HasFragment() const { return has_fragment || !fragment.empty(); }
  void ClearFragment() {
    fragment.clear();
    has_fragment = false;
  }
  // Path and query as sent in a request line.
  std::string PathAndQuery() const;
  // The address's origin as Origin headers and referrers write it, "https://host[:port]" with
  // the default port left out; "null" for an address of no web origin (about:, data:, ...).
  std::string Origin() const;
  // The whole address in its canonical form.
  std::string ToString() const;
};

// Reads an absolute address; absent for an invalid one (no scheme, an http(s) address without a
// host, a host no address may have, a port that is no number up to 65535, ...).
std::optional<Url> ParseUrl(std::string_view text);

// Reads a reference against a base address: absolute, scheme-relative ("//host/p"), path-absolute,
// relative ("a/b", "../c"), query-only or fragment-only; "http:x" against an http base is relative.
std::optional<Url> ResolveUrl(const Url& base, std::string_view reference);

// application/x-www-form-urlencoded, as forms submit.
std::string FormEncode(const std::vector<std::pair<std::string, std::string>>& fields);
std::string PercentEncodeFormValue(std::string_view value);

}  // namespace kelvaro::browser
