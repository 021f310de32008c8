// Percent-encoding of the authorization address and of the token requests' form bodies.
#include "host/oauth_manager.h"

namespace kelvaro {

std::string OAuthManager::UrlEncode(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // ASCII only, whatever the C library's locale: each byte of a multi-byte UTF-8 character
    // is escaped on its own.
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                            c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      // Lower-case escapes: the identity service has always received them so.
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 0x0f];
    }
  }
  return out;
}

}  // namespace kelvaro
