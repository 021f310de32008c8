#pragma once
// Reading the token endpoint's JSON answer into the members of a token record. Pure text work,
// no Windows calls, no logging.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvaro {

struct TokenAnswer {
  std::string access_token;
  std::string refresh_token;
  std::string token_type;
  std::int32_t expires_in = 0;
};

// The answer must be one strict JSON object (no comments, nothing after it). An absent member
// takes its default ("refresh_token": refreshDefault, "token_type": "Bearer", "expires_in":
// 3600); a present one must have its type (text members JSON strings, "expires_in" a number),
// and a null is a wrong type. A fractional "expires_in" is cut toward zero and one outside the
// 32-bit range is clamped to it. On any JSON error the result is absent and `error` holds the
// JSON library's message, without the part of the input that the library quotes (it could
// be part of a token).
std::optional<TokenAnswer> ReadTokenAnswer(std::string_view body, std::string_view refreshDefault,
                                           std::string& error);

// "expires_in" of any JSON number as a signed 32-bit count of seconds.
std::int32_t ClampExpiresIn(double seconds);

}  // namespace kelvaro
