#pragma once
// The error-reporting service's address with the project's public key:
// "https://<public key>@<host>[:<port>]/<project>". Platform-neutral.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvaro::reporting {

struct Dsn {
  std::string public_key;
  std::string host;
  std::uint16_t port = 443;
  std::string project;
  // Where events are posted: "/api/<project>/events".
  std::string EventsPath() const { return "/api/" + project + "/events"; }
};

// Nothing unless the text is an https address with a key, a host, an optional port (1 to 65535)
// and a project; key and project hold only letters, digits, "-" and "_", so neither can change
// the request it goes into.
std::optional<Dsn> ParseDsn(std::string_view text);

}  // namespace kelvaro::reporting
