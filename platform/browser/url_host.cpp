#include "browser/url_host.h"

#include "browser/ascii.h"
#include "browser/idn.h"
#include "browser/url_ip_address.h"
#include "browser/url_percent_encoding.h"

namespace kelvaro::browser {
namespace {

// Characters that end or split a host in an address, and so can never be part of one.
bool IsForbiddenHostCodePoint(char32_t c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<': case '>': case '?':
    case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool IsForbiddenDomainCodePoint(char32_t c) {
  return IsForbiddenHostCodePoint(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) > 0x7F) return false;
  }
  return true;
}

std::optional<std::string> ParseOpaqueHost(std::string_view input) {
  const std::u32string code_points = DecodeUtf8(input);
  for (const char32_t c : code_points) {
    if (IsForbiddenHostCodePoint(c)) return std::nullopt;
  }
  std::string out;
  AppendPercentEncoded(out, code_points, PercentEncodeSet::kC0Control);
  return out;
}

}  // namespace

std::optional<std::string> DomainToAscii(std::string_view domain) {
  std::string result;
  if (IsAscii(domain)) {
    // ASCII labels are taken as they stand, lower-cased, also a malformed "xn--" one: browsers do.
    result = AsciiLower(domain);
  } else {
    // Label by label, so that empty labels and the ASCII ones pass as they would alone; the
    // system maps and encodes the others.
    size_t start = 0;
    while (true) {
      const size_t dot = domain.find('.', start);
      const std::string_view label =
          domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
      if (IsAscii(label)) {
        result += AsciiLower(label);
      } else {
        const auto ascii = SystemIdnToAscii(label);
        if (!ascii) return std::nullopt;
        result += AsciiLower(*ascii);
      }
      if (dot == std::string_view::npos) break;
      result += '.';
      start = dot + 1;
    }
  }
  if (result.empty()) return std::nullopt;
  for (const char c : result) {
    if (IsForbiddenDomainCodePoint(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return result;
}

std::optional<std::string> ParseHost(std::string_view input, bool opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    const auto address = ParseIpv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return "[" + SerializeIpv6(*address) + "]";
  }
  if (opaque) return ParseOpaqueHost(input);
  if (input.empty()) return std::nullopt;
  // Decoded, then read again as UTF-8: "%C3%BC" is "ü", and a byte that is no character becomes
  // U+FFFD, which no domain may hold.
  const std::u32string code_points = DecodeUtf8(PercentDecode(input));
  if (code_points.find(U'\uFFFD') != std::u32string::npos) return std::nullopt;
  const std::string domain = EncodeUtf8(code_points);
  const auto ascii = DomainToAscii(domain);
  if (!ascii) return std::nullopt;
  if (EndsInANumber(*ascii)) {
    const auto address = ParseIpv4(*ascii);
    if (!address) return std::nullopt;
    return SerializeIpv4(*address);
  }
  return ascii;
}

bool IsIpAddressHost(std::string_view canonical_host) {
  if (canonical_host.empty()) return false;
  if (canonical_host.front() == '[') return true;
  // A domain never ends in a number: ParseHost reads such a host as IPv4 or refuses it.
  return EndsInANumber(canonical_host) && ParseIpv4(canonical_host).has_value();
}

}  // namespace kelvaro::browser
