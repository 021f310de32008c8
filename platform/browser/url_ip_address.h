#pragma once
// IP addresses in web addresses: IPv4 in every number form browsers accept (decimal, octal with a
// leading 0, hexadecimal with 0x, and fewer than four parts, the last one filling the rest) and
// IPv6 with "::" compression and an IPv4 tail, each written back in its one canonical form.
// Platform-neutral.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvaro::browser {

using Ipv6Address = std::array<std::uint16_t, 8>;

// Whether a host's last label is a number, so that the host must be read as an IPv4 address
// (and is refused when it is not one): "1.2.3.4", "example.0x1f", "09", but not "example.com".
bool EndsInANumber(std::string_view ascii_host);

std::optional<std::uint32_t> ParseIpv4(std::string_view ascii_host);
std::string SerializeIpv4(std::uint32_t address);

// The text between the brackets.
std::optional<Ipv6Address> ParseIpv6(std::string_view text);
// Lower-case hexadecimal, the longest run of two or more zero pieces written "::".
std::string SerializeIpv6(const Ipv6Address& address);

}  // namespace kelvaro::browser
