/*
 * Parses the token endpoint's body strictly with nlohmann::json, then pulls each member out with
 * its default: TextMember for the three texts, ExpiresIn for the lifetime. Every syntax or type
 * problem surfaces as a json exception, which ReadTokenAnswer catches in one place and turns into
 * an error text with the quoted input cut off. ExpiresIn sorts the number by its JSON kind, so
 * integers are compared and narrowed exactly, and only floating values go through ClampExpiresIn.
 */
#include "host/token_answer.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace kelvaro {
namespace {

using nlohmann::json;

constexpr std::int32_t kDefaultExpiresIn = 3600;
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// The parser's messages end with "; last read: '<the input it stopped in>'": for a cut-off
// answer that is the start of a token value. Everything from there on is dropped.
std::string WithoutQuotedInput(std::string message) {
  // For example "x; last read: 'y'" becomes "x"; a message without the marker comes back whole.
  const size_t at = message.find("; last read:");
  if (at != std::string::npos) message.erase(at);
  return message;
}

std::string TextMember(const json& answer, const char* name, std::string_view fallback) {
  const auto it = answer.find(name);
  if (it == answer.end()) return std::string(fallback);
  return it->get<std::string>();  // throws type_error for anything but a string
}

std::int32_t ExpiresIn(const json& answer) {
  const auto it = answer.find("expires_in");
  if (it == answer.end()) return kDefaultExpiresIn;
  // Integers are read in their own 64-bit types rather than as double, so large values are
  // compared exactly: 5000000000 gives 2147483647.
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    return value > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int32_t>(value);
  }
  if (it->is_number_integer()) {
    const auto value = it->get<std::int64_t>();
    if (value > kMax) return kMax;
    if (value < kMin) return kMin;
    return static_cast<std::int32_t>(value);
  }
  // A floating value is cut toward zero: 90.9 gives 90, -1.5 gives -1.
  return ClampExpiresIn(it->get<double>());  // throws type_error for anything but a number
}

}  // namespace

std::int32_t ClampExpiresIn(double seconds) {
  // NaN fails every comparison below, so it gets its own answer, 0.
  if (std::isnan(seconds)) return 0;
  const double whole = std::trunc(seconds);
  // Comparing before the cast keeps the conversion in range: 3e9 gives 2147483647, -3e9 gives the
  // minimum.
  if (whole >= static_cast<double>(kMax)) return kMax;
  if (whole <= static_cast<double>(kMin)) return kMin;
  return static_cast<std::int32_t>(whole);
}

std::optional<TokenAnswer> ReadTokenAnswer(std::string_view body, std::string_view refreshDefault,
                                           std::string& error) {
  error.clear();
  try {
    // No callback, exceptions on, comments not allowed: a comment or anything after the object is
    // a parse error.
    const json answer = json::parse(body, nullptr, true, false);
    if (!answer.is_object()) {
      // Written in the library's own message format, so a non-object answer reads like the other
      // JSON errors.
      error = std::string("[json.exception.type_error.302] type must be object, but is ") +
              answer.type_name();
      return std::nullopt;
    }
    TokenAnswer result;
    result.access_token = TextMember(answer, "access_token", "");
    result.refresh_token = TextMember(answer, "refresh_token", refreshDefault);
    result.token_type = TextMember(answer, "token_type", "Bearer");
    result.expires_in = ExpiresIn(answer);
    return result;
  } catch (const json::exception& e) {
    error = WithoutQuotedInput(e.what());
    return std::nullopt;
  }
}

}  // namespace kelvaro
