#pragma once
// The host of a web address as browsers read it: percent-decoded, a domain turned to lower-case
// ASCII (non-ASCII labels through the system's IDN conversion), refused for the characters no
// domain may hold, and read as an IPv4 address when it ends in a number; "[...]" as IPv6. A host
// of another scheme (an opaque host) is kept as written, escaped. Platform-neutral but for the
// IDN conversion (idn.h).

#include <optional>
#include <string>
#include <string_view>

namespace kelvaro::browser {

// The host's canonical text, "[...]" for IPv6; absent when it is no valid host. `input` is UTF-8
// and may be empty only when `opaque`.
std::optional<std::string> ParseHost(std::string_view input, bool opaque);

// The domain-to-ASCII step on its own (no IPv4 reading): absent for an empty result or one with
// a character no domain may hold.
std::optional<std::string> DomainToAscii(std::string_view domain);

// Whether a canonical host (ParseHost's answer for an http(s) address) is an IP address: cookies
// of such a host go to that host alone.
bool IsIpAddressHost(std::string_view canonical_host);

}  // namespace kelvaro::browser
