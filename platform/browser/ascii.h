#pragma once
// ASCII case folding for the parts of addresses, markup and cookies that compare without case.

#include <cctype>
#include <string>
#include <string_view>

namespace kelvaro::browser {

inline std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace kelvaro::browser
