/*
 * Parses an error-reporting address into key, host, port and project, and checks each part against
 * a narrow character set.
 */
#include "reporting/dsn.h"

namespace kelvaro::reporting {
namespace {

bool IsToken(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool IsHost(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::optional<Dsn> ParseDsn(std::string_view text) {
  constexpr std::string_view kScheme = "https://";
  // The scheme must match exactly, so plain http or upper-case text is refused.
  if (text.substr(0, kScheme.size()) != kScheme) return std::nullopt;
  text.remove_prefix(kScheme.size());
  const size_t at = text.find('@');
  const size_t slash = text.find('/');
  // The key must end before the first slash, so a slash inside the key is refused. For
  // "k@h:8443/p/" the key is "k", the authority is "h:8443" and the project is "p".
  if (at == std::string_view::npos || slash == std::string_view::npos || at > slash) return std::nullopt;
  Dsn dsn;
  dsn.public_key = std::string(text.substr(0, at));
  std::string_view authority = text.substr(at + 1, slash - at - 1);
  dsn.project = std::string(text.substr(slash + 1));
  // One trailing slash is dropped, and any other slash in the project fails the token check.
  if (!dsn.project.empty() && dsn.project.back() == '/') dsn.project.pop_back();
  const size_t colon = authority.find(':');
  if (colon != std::string_view::npos) {
    const std::string_view digits = authority.substr(colon + 1);
    // At most five digits keep the accumulated port below 100000, so it cannot overflow before the
    // range check.
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    unsigned long port = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      port = port * 10 + static_cast<unsigned long>(c - '0');
    }
    if (port == 0 || port > 65535) return std::nullopt;
    dsn.port = static_cast<std::uint16_t>(port);
    authority = authority.substr(0, colon);
  }
  // Without a colon the port stays at 443.
  dsn.host = std::string(authority);
  if (!IsToken(dsn.public_key) || !IsHost(dsn.host) || !IsToken(dsn.project)) return std::nullopt;
  return dsn;
}

}  // namespace kelvaro::reporting
