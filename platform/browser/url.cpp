/*
 * Parses and resolves addresses with a one-pass state machine over code points, and converts
 * between the parser's Record and the public Url. Parse works only on Records, so ResolveUrl first
 * turns its base into a Record with FromUrl, and both entry points convert the result back with
 * ToUrl. A default port is dropped while parsing and left unprinted by ToString and Origin. Also
 * builds form-encoded bodies from name and value pairs.
 */
#include "browser/url.h"

#include <cctype>

#include "browser/url_host.h"
#include "browser/url_percent_encoding.h"

namespace kelvaro::browser {
namespace {

// No code point takes this value, so it marks the end of input and lets each state take one final
// step there.
constexpr char32_t kEof = 0xFFFFFFFF;

// The schemes whose addresses always have a host and a path of segments.
bool IsSpecialScheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

int DefaultPort(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  // 0 means the scheme has no default, so any nonzero port on such a scheme is shown.
  return 0;
}

bool IsAsciiAlpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char32_t c) { return c >= '0' && c <= '9'; }
char32_t AsciiLowerCodePoint(char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// "%2e" is compared without case, so "%2E" counts as a dot as well.
bool IsSingleDotSegment(std::string_view s) { return s == "." || EqualsIgnoringCase(s, "%2e"); }
bool IsDoubleDotSegment(std::string_view s) {
  return s == ".." || EqualsIgnoringCase(s, ".%2e") || EqualsIgnoringCase(s, "%2e.") || EqualsIgnoringCase(s, "%2e%2e");
}

// The parser's own form of an address: what may be absent is optional, the path a list.
struct Record {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;
  std::optional<int> port;  // absent also when the address names its scheme's default
  std::vector<std::string> path;
  // When set, the segment list is unused and the address reads as scheme followed by this text.
  std::optional<std::string> opaque_path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool Special() const { return IsSpecialScheme(scheme); }
  void ShortenPath() {
    if (!path.empty()) path.pop_back();
  }
};

Record FromUrl(const Url& url) {
  Record r;
  r.scheme = url.scheme;
  r.username = url.username;
  r.password = url.password;
  // A host is present when has_host is set or the host text is non-empty.
  if (url.has_host || !url.host.empty()) r.host = url.host;
  // Only an explicit or non-default port is kept, matching the parser, which drops default ports.
  if (url.explicit_port || (url.port != 0 && url.port != DefaultPort(url.scheme))) r.port = url.port;
  if (url.opaque_path) {
    r.opaque_path = url.path;
  } else if (!url.path.empty()) {
    // "/a/b" splits into "a" and "b", "/" into one empty segment, and "/a/" into "a" and "", so a
    // trailing slash survives the round trip.
    std::string_view rest = url.path;
    if (rest.front() == '/') rest.remove_prefix(1);
    while (true) {
      const size_t slash = rest.find('/');
      r.path.emplace_back(rest.substr(0, slash));
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
  }
  if (url.HasQuery()) r.query = url.query;
  if (url.HasFragment()) r.fragment = url.fragment;
  return r;
}

Url ToUrl(const Record& r) {
  Url url;
  url.scheme = r.scheme;
  url.username = r.username;
  url.password = r.password;
  url.has_host = r.host.has_value();
  url.host = r.host.value_or("");
  url.explicit_port = r.port.has_value();
  // An absent port becomes the scheme's default, 0 for other schemes, with explicit_port false so
  // it is not printed.
  url.port = r.port.value_or(DefaultPort(r.scheme));
  if (r.opaque_path) {
    url.opaque_path = true;
    url.path = *r.opaque_path;
  } else {
    // Each segment gets a leading slash: "a" and "" become "/a/", and an empty list gives an empty
    // path.
    for (const std::string& segment : r.path) url.path += "/" + segment;
  }
  url.has_query = r.query.has_value();
  url.query = r.query.value_or("");
  url.has_fragment = r.fragment.has_value();
  url.fragment = r.fragment.value_or("");
  return url;
}

enum class State {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

// The browser's address parser: one pass over the code points, a state per address part.
std::optional<Record> Parse(std::string_view text, const Record* base) {
  // Decoding to code points first lets every state look at whole characters; the parts are
  // re-encoded as UTF-8 when stored.
  std::u32string input = DecodeUtf8(text);
  // Leading and trailing controls and spaces are not part of an address; tabs and newlines
  // anywhere in it are dropped (an address wrapped over lines in markup).
  size_t first = 0, last = input.size();
  while (first < last && input[first] <= 0x20) ++first;
  while (last > first && input[last - 1] <= 0x20) --last;
  input = input.substr(first, last - first);
  std::erase_if(input, [](char32_t c) { return c == '\t' || c == '\n' || c == '\r'; });

  Record url;
  State state = State::kSchemeStart;
  std::u32string buffer;
  std::string segment;  // the path segment being read, escaped
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  const long size = static_cast<long>(input.size());
  // The pointer is signed so that a state can step back with --pointer, even to -1, and read the
  // same character again on the next step. The loop ends only after a step leaves the pointer at
  // or past the end.
  for (long pointer = 0;; ++pointer) {
    const char32_t c = pointer < size ? input[pointer] : kEof;
    const auto remaining_starts_with = [&](char32_t x) { return pointer + 1 < size && input[pointer + 1] == x; };
    // Where the authority, host and port end: "\" too in a special address.
    const bool ends_authority = c == kEof || c == '/' || c == '?' || c == '#' || (url.Special() && c == '\\');
    switch (state) {
      case State::kSchemeStart:
        if (IsAsciiAlpha(c)) {
          buffer += AsciiLowerCodePoint(c);
          state = State::kScheme;
        } else {
          state = State::kNoScheme;
          // The first character is read again in kNoScheme.
          --pointer;
        }
        break;

      case State::kScheme:
        if (IsAsciiAlpha(c) || IsAsciiDigit(c) || c == '+' || c == '-' || c == '.') {
          buffer += AsciiLowerCodePoint(c);
        } else if (c == ':') {
          url.scheme = EncodeUtf8(buffer);
          buffer.clear();
          // Addresses with the file scheme are refused outright.
          if (url.scheme == "file") return std::nullopt;
          if (url.Special() && base != nullptr && base->scheme == url.scheme) {
            state = State::kSpecialRelativeOrAuthority;  // "http:x" against an http base is relative
          } else if (url.Special()) {
            state = State::kSpecialAuthoritySlashes;
          } else if (remaining_starts_with('/')) {
            state = State::kPathOrAuthority;
            ++pointer;
          } else {
            // A non-special scheme with no slash after it, as in "mailto:a@b", has an opaque path.
            url.opaque_path = "";
            state = State::kOpaquePath;
          }
        } else {
          // No scheme after all: read again from the start as a reference.
          buffer.clear();
          state = State::kNoScheme;
          // Setting -1 makes the loop's increment start again at 0; the buffer is cleared because
          // it held lowered characters. For example, "ab/c" is reread as a relative reference.
          pointer = -1;
        }
        break;

      case State::kNoScheme:
        // Without a base there is nothing to resolve against, and against an opaque base only a
        // fragment works, as "#x" against "mailto:a".
        if (base == nullptr || (base->opaque_path && c != '#')) return std::nullopt;
        if (base->opaque_path) {
          url.scheme = base->scheme;
          url.opaque_path = base->opaque_path;
          url.query = base->query;
          // The "#" is consumed here, and the fragment collects what follows it.
          url.fragment = "";
          state = State::kFragment;
        } else {
          state = State::kRelative;
          --pointer;
        }
        break;

      case State::kSpecialRelativeOrAuthority:
        // "//" in a special reference starts a new authority; anything else resolves against the
        // base.
        if (c == '/' && remaining_starts_with('/')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++pointer;
        } else {
          state = State::kRelative;
          --pointer;
        }
        break;

      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
        } else {
          state = State::kPath;
          --pointer;
        }
        break;

      case State::kRelative:
        url.scheme = base->scheme;
        if (c == '/' || (url.Special() && c == '\\')) {
          state = State::kRelativeSlash;
        } else {
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query = "";
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment = "";
            state = State::kFragment;
          } else if (c != kEof) {
            url.query.reset();
            url.ShortenPath();
            state = State::kPath;
            --pointer;
          }
        }
        break;

      case State::kRelativeSlash:
        // "//" starts a new authority, and in a special address "\" counts as a slash.
        if (url.Special() && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
        } else {
          // "/x" keeps the base's host, port and credentials but builds a new path, since the base
          // path is not copied.
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          state = State::kPath;
          --pointer;
        }
        break;

      case State::kSpecialAuthoritySlashes:
        state = State::kSpecialAuthorityIgnoreSlashes;
        // Exactly two slashes are consumed; otherwise the character is read again, so "http:host"
        // still reaches the host.
        if (c == '/' && remaining_starts_with('/')) {
          ++pointer;
        } else {
          --pointer;
        }
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        // Any number of slashes and backslashes before the host.
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          --pointer;
        }
        break;

      case State::kAuthority:
        if (c == '@') {
          // What stands before the last "@" is user name and password; an earlier "@" belongs
          // to them.
          if (at_sign_seen) buffer.insert(0, U"%40");
          at_sign_seen = true;
          for (const char32_t code_point : buffer) {
            // Only the first ":" splits the user name from the password; later colons are encoded
            // into the password.
            if (code_point == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            AppendPercentEncoded(password_token_seen ? url.password : url.username, code_point,
                                 PercentEncodeSet::kUserinfo);
          }
          buffer.clear();
        } else if (ends_authority) {
          if (at_sign_seen && buffer.empty()) return std::nullopt;  // credentials without a host
          // The authority was scanned only to find an "@". The pointer steps back to just before
          // what follows the last "@", so kHost reads that text again from its first character.
          pointer -= static_cast<long>(buffer.size()) + 1;
          buffer.clear();
          state = State::kHost;
        } else {
          buffer += c;
        }
        break;

      case State::kHost:
        // A colon inside brackets belongs to a bracketed host such as "[::1]", not a port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;  // a port without a host
          auto host = ParseHost(EncodeUtf8(buffer), !url.Special());
          if (!host) return std::nullopt;
          url.host = std::move(*host);
          buffer.clear();
          state = State::kPort;
        } else if (ends_authority) {
          --pointer;
          if (url.Special() && buffer.empty()) return std::nullopt;
          auto host = ParseHost(EncodeUtf8(buffer), !url.Special());
          if (!host) return std::nullopt;
          url.host = std::move(*host);
          buffer.clear();
          state = State::kPathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += c;
        }
        break;

      case State::kPort:
        if (IsAsciiDigit(c)) {
          buffer += c;
        } else if (ends_authority) {
          if (!buffer.empty()) {
            long port = 0;
            for (const char32_t digit : buffer) {
              port = port * 10 + static_cast<long>(digit - '0');
              if (port > 65535) return std::nullopt;
            }
            if (port == DefaultPort(url.scheme)) url.port.reset();
            else url.port = static_cast<int>(port);
            buffer.clear();
          }
          state = State::kPathStart;
          --pointer;
        } else {
          return std::nullopt;  // a port is digits only
        }
        break;

      case State::kPathStart:
        if (url.Special()) {
          state = State::kPath;
          // The leading slash or backslash of a special path is consumed; any other character is
          // read again as the start of the first segment.
          if (c != '/' && c != '\\') --pointer;
        } else if (c == '?') {
          url.query = "";
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment = "";
          state = State::kFragment;
        } else if (c != kEof) {
          state = State::kPath;
          // In a non-special address only "/" is consumed; an empty remainder leaves the path
          // empty.
          if (c != '/') --pointer;
        }
        break;

      case State::kPath:
        // The segment ends here, with "\" as a separator only in a special address.
        if (c == kEof || c == '/' || (url.Special() && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (url.Special() && c == '\\');
          if (IsDoubleDotSegment(segment)) {
            url.ShortenPath();
            // "/a/.." ends with one empty segment and prints as "/", while "/a/../b" gives just
            // "b"; a dot segment before a slash adds nothing.
            if (!slash) url.path.emplace_back();  // "/a/.." is "/", not an empty path
          } else if (IsSingleDotSegment(segment)) {
            if (!slash) url.path.emplace_back();
          } else {
            // Empty segments are kept, so "/a//b" holds "a", "", "b".
            url.path.push_back(segment);
          }
          segment.clear();
          if (c == '?') {
            url.query = "";
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment = "";
            state = State::kFragment;
          }
        } else {
          AppendPercentEncoded(segment, c, PercentEncodeSet::kPath);
        }
        break;

      case State::kOpaquePath:
        if (c == '?') {
          url.query = "";
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment = "";
          state = State::kFragment;
        } else if (c == ' ') {
          // A space before "?" or "#" is escaped so that it is not trimmed away on a new reading.
          *url.opaque_path += remaining_starts_with('?') || remaining_starts_with('#') ? "%20" : " ";
        } else if (c != kEof) {
          AppendPercentEncoded(*url.opaque_path, c, PercentEncodeSet::kC0Control);
        }
        break;

      case State::kQuery:
        if (c == '#' || c == kEof) {
          // The query is collected raw and escaped all at once when it ends, with a different set
          // for special schemes.
          AppendPercentEncoded(*url.query, buffer,
                               url.Special() ? PercentEncodeSet::kSpecialQuery : PercentEncodeSet::kQuery);
          buffer.clear();
          if (c == '#') {
            url.fragment = "";
            state = State::kFragment;
          }
        } else {
          buffer += c;
        }
        break;

      case State::kFragment:
        // The fragment is escaped one code point at a time as it arrives.
        if (c != kEof) AppendPercentEncoded(*url.fragment, c, PercentEncodeSet::kFragment);
        break;
    }
    // A state that stepped the pointer back at the end keeps the loop going, so the terminator is
    // seen again by the next state.
    if (pointer >= size) break;
  }
  return url;
}

// This is the same rule FromUrl uses to decide whether a port is kept.
bool ShowsPort(const Url& url) { return url.explicit_port || (url.port != 0 && url.port != DefaultPort(url.scheme)); }

}  // namespace

std::string Url::PathAndQuery() const {
  // An empty path is given as "/" so that the result can always start a request line.
  std::string out = path.empty() ? "/" : path;
  if (HasQuery()) out += "?" + query;
  return out;
}

std::string Url::Origin() const {
  // A non-special scheme or an empty host gives "null", which SameOrigin never matches.
  if (!IsSpecialScheme(scheme) || host.empty()) return "null";
  std::string out = scheme + "://" + host;
  if (ShowsPort(*this)) out += ":" + std::to_string(port);
  return out;
}

std::string Url::ToString() const {
  std::string out = scheme + ":";
  if (has_host || !host.empty()) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += host;
    if (ShowsPort(*this)) out += ":" + std::to_string(port);
  } else if (!opaque_path && path.starts_with("//")) {
    // Without it the path's empty first segment would read back as a host.
    out += "/.";
  }
  out += path.empty() && IsSpecialScheme(scheme) ? "/" : path;
  if (HasQuery()) out += "?" + query;
  if (HasFragment()) out += "#" + fragment;
  return out;
}

std::optional<Url> ParseUrl(std::string_view text) {
  const auto record = Parse(text, nullptr);
  if (!record) return std::nullopt;
  return ToUrl(*record);
}

std::optional<Url> ResolveUrl(const Url& base, std::string_view reference) {
  const Record base_record = FromUrl(base);
  const auto record = Parse(reference, &base_record);
  if (!record) return std::nullopt;
  return ToUrl(*record);
}

// Letters, digits and "*-._" are kept, a space becomes "+", and every other byte becomes uppercase
// %XX. For example, "a b&c" gives "a+b%26c", and each byte of a multi-byte character is escaped on
// its own.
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

// Pairs are joined with "&" in their order, for example "q", "a b" and "x", "1" give "q=a+b&x=1".
std::string FormEncode(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    out += PercentEncodeFormValue(name) + "=" + PercentEncodeFormValue(value);
  }
  return out;
}

}  // namespace kelvaro::browser
