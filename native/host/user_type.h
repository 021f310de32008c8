#pragma once
// The profile an OAuth operation works for, as the sign-in, token and linking code passes it
// around. The numbers are fixed: the channel handlers and the stored keys rely on them.

#include <string_view>

namespace kelvaro {

enum class UserType : int { ciudadano = 0, profesional = 1 };

// The profile text of stored keys and log lines. Only 1 is the professional profile; any other
// number, also one that no caller should make, is treated as the citizen one.
constexpr std::string_view UserTypeName(UserType type) {
  return type == UserType::profesional ? "profesional" : "ciudadano";
}

// The channels' rule: "ciudadano" is the citizen profile, every other text the professional one.
constexpr UserType UserTypeFromProfileText(std::string_view text) {
  return text == "ciudadano" ? UserType::ciudadano : UserType::profesional;
}

}  // namespace kelvaro
