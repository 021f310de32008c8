#pragma once
// Reading the redirect of an authorization-code flow: query parameters of an address, decoded by
// the form encoding (percent escapes, "+" as a space), and the address as it may be logged.
// Platform-neutral.

#include <optional>
#include <string>
#include <string_view>

namespace kelvaro {

// The decoded value of the first query parameter `name` (the query runs from the first "?" to a
// "#"); absent when the parameter is missing or its value is empty.
std::optional<std::string> QueryParameter(std::string_view uri, std::string_view name);

// The address with the values of "code" and "state" replaced by "[REDACTED]".
std::string RedactOAuthParameters(std::string_view uri);

}  // namespace kelvaro
