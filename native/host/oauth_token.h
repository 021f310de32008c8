#pragma once
// What a token request gives: the record that the sign-in window, the linking completions and
// the renewal store. An absent record (an empty optional) means that the request failed.

#include <cstdint>
#include <string>

namespace veltra {

struct OAuthToken {
  std::string access_token;   // never empty in a returned record
  std::string refresh_token;  // empty when the service gave none to a code exchange
  std::string token_type = "Bearer";
  std::int32_t expires_in = 3600;  // seconds
  std::int64_t obtained_at = 0;    // system clock, 100 ns units since 1970-01-01 00:00 UTC
};

}  // namespace veltra
