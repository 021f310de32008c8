#pragma once
// What the token requests write to the log in place of a request body or a token answer: no
// part of a token, code or client secret ever reaches it. Pure text work, no Windows calls.

#include <string>
#include <string_view>

namespace kelvaro {

// The form body with the values of "code", "refresh_token" and "client_secret" replaced by
// "[REDACTED]"; names, the other fields and the order stay.
std::string RedactFormBodyForLog(std::string_view body);

// A token-endpoint answer for the log. JSON: every member, at any depth, whose name contains
// "token" (any case; access, refresh and id tokens) becomes "[REDACTED]" whatever its type,
// and the value is written with an indent of two spaces, members in order of their names.
// Anything that does not parse as JSON is not shown at all: only its length.
std::string RedactTokensForLog(std::string_view answer);

}  // namespace kelvaro
