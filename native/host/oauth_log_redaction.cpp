/*
 * Makes OAuth request bodies and token answers fit for the log. Form bodies keep their shape, with
 * the values of the secret fields replaced. JSON answers have every member whose name contains
 * "token" replaced at any depth, and are then indented. Text that is not JSON, or that nests too
 * deep, is shown only by its size.
 */
#include "host/oauth_log_redaction.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

namespace kelvaro {
namespace {

using nlohmann::json;

constexpr std::string_view kRedacted = "[REDACTED]";
// Deeper answers are not written out: serialising walks the value recursively, and no token
// answer nests more than a few levels.
constexpr int kMaxDepth = 64;

bool IsSecretFormField(std::string_view name) {
  return name == "code" || name == "refresh_token" || name == "client_secret";
}

// Takes the name by value so lowering it leaves the key untouched; "access_token", "Token_Type"
// and "id_token" all match.
bool NameMentionsToken(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name.find("token") != std::string::npos;
}

// False when the value nests deeper than kMaxDepth.
bool RedactTokenMembers(json& value, int depth) {
  if (depth > kMaxDepth) return false;
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      // The whole value is replaced, even an object or array, so nothing under it is walked.
      if (NameMentionsToken(it.key())) {
        *it = kRedacted;
      } else if (!RedactTokenMembers(*it, depth + 1)) {
        return false;
      }
    }
  } else if (value.is_array()) {
    for (auto& element : value) {
      if (!RedactTokenMembers(element, depth + 1)) return false;
    }
  }
  return true;
}

std::string NotShown(std::string_view answer, const char* why) {
  return "(" + std::to_string(answer.size()) + " bytes " + why + ", not shown)";
}

}  // namespace

std::string RedactFormBodyForLog(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  size_t start = 0;
  // The <= makes a trailing empty pair: "a=1&" comes back as "a=1&", and an empty body comes back
  // empty. "code=x&b=2" gives "code=[REDACTED]&b=2"; a pair without '=' is copied unchanged.
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string_view::npos) end = body.size();
    const std::string_view pair = body.substr(start, end - start);
    const size_t eq = pair.find('=');
    if (start > 0) out += '&';
    if (eq != std::string_view::npos && IsSecretFormField(pair.substr(0, eq))) {
      out += pair.substr(0, eq + 1);
      out += kRedacted;
    } else {
      out += pair;
    }
    start = end + 1;
  }
  return out;
}

std::string RedactTokensForLog(std::string_view answer) {
  // With exceptions turned off, text that is not JSON gives a discarded value instead of throwing,
  // and comments are not accepted.
  json value = json::parse(answer, nullptr, false, false);
  if (value.is_discarded()) return NotShown(answer, "that are not JSON");
  if (!RedactTokenMembers(value, 0)) return NotShown(answer, "of deeply nested JSON");
  // Invalid UTF-8 inside a string is replaced rather than failing the line.
  return value.dump(2, ' ', false, json::error_handler_t::replace);
}

}  // namespace kelvaro
