#pragma once
// Reading the redirect of an authorization-code flow: query parameters of an address, decoded by
// the form encoding (percent escapes, "+" as a space), and the address as it may be logged.
// Platform-neutral.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaro {

// The decoded value of the first query parameter `name` (the query runs from the first "?" to a
// "#"); absent when the parameter is missing or its value is empty.
std::optional<std::string> QueryParameter(std::string_view uri, std::string_view name);

// The names of an address's query parameters, decoded, in their order.
std::vector<std::string> QueryParameterNames(std::string_view uri);

// The address as it may be logged. The values of "code" and "state" become "[REDACTED]", and so
// does the value of every parameter that is not the flow's own: neither one of `flow_parameters`
// (the names of the flow's authorization address) nor an error the redirect reports ("error",
// "error_description", "error_uri"). A form sent with GET puts what a person typed there. The
// pairs of a "#fragment" are written by the same rule.
std::string RedactOAuthParameters(std::string_view uri, const std::vector<std::string>& flow_parameters);

}  // namespace kelvaro
