#pragma once
// Reading a call's argument in the channels' fixed check order: the map first, then each
// required key's presence, then its kind (only the exact kind counts: no text is taken as a
// number, no 64-bit integer as a 32-bit one), then the values. The first failing check is
// kept and every later read gives nothing, so an operation reads what it needs, checks
// failed(), and answers the kept error with Reject:
//
//   ArgumentReader args(call.argument);
//   auto env = args.RequiredString("environment", "Missing 'environment' argument",
//                                  "environment must be a string");
//   if (env) args.CheckOneOf(*env, {"desa", "prod"}, "environment must be 'desa' or 'prod'");
//   if (args.Reject(*reply)) return;
//
// Keys an operation does not read are ignored. Optional keys that are absent, or of another
// kind, give their default and never fail.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/encodable_value.h"
#include "engine/method_result.h"

namespace kelvaro::channels {

struct ArgumentError {
  std::string code;
  std::string message;
};

class ArgumentReader {
 public:
  // The reader looks into the argument it is given, which must outlive it (the call does).
  explicit ArgumentReader(const engine::EncodableValue& argument);
  explicit ArgumentReader(const engine::EncodableValue&& argument) = delete;

  // The map itself: fails with INVALID_ARGS when the argument is absent or not a map. Every
  // Required* read checks it first, so only operations that read no key call this.
  bool RequireMap();
  // The map, or null when the argument is not one (for operations whose keys are all optional).
  const engine::EncodableMap* map() const { return map_; }

  std::optional<std::string> RequiredString(std::string_view key, std::string_view missing_message,
                                            std::string_view type_message);
  std::optional<bool> RequiredBool(std::string_view key, std::string_view missing_message,
                                   std::string_view type_message);
  std::optional<std::int32_t> RequiredInt32(std::string_view key, std::string_view missing_message,
                                            std::string_view type_message);

  // For operations that check the presence of all their keys before any kind.
  bool RequireKeys(std::initializer_list<std::string_view> keys, std::string_view missing_message);
  std::optional<std::vector<std::string>> RequiredStrings(std::initializer_list<std::string_view> keys,
                                                          std::string_view missing_message,
                                                          std::string_view type_message);

  // The value of a key of any kind, or null when it is absent (or the argument is no map).
  const engine::EncodableValue* Find(std::string_view key) const;

  std::string OptionalString(std::string_view key, std::string fallback) const;
  bool OptionalBool(std::string_view key, bool fallback) const;
  std::int32_t OptionalInt32(std::string_view key, std::int32_t fallback) const;

  // Value checks, after the kinds: INVALID_VALUE, or INVALID_USER_TYPE for a profile that is
  // neither "ciudadano" nor "profesional".
  bool CheckOneOf(const std::string& value, std::initializer_list<std::string_view> accepted,
                  std::string_view message);
  bool CheckUserType(const std::string& value);

  bool failed() const { return error_.has_value(); }
  const std::optional<ArgumentError>& error() const { return error_; }
  // Answers the first failure (details null); true when there was one.
  bool Reject(engine::MethodResult& reply) const;

 private:
  bool Fail(std::string_view code, std::string_view message);
  const engine::EncodableValue* Required(std::string_view key, std::string_view missing_message);
  template <typename T>
  std::optional<T> RequiredOf(std::string_view key, std::string_view missing_message,
                              std::string_view type_message);

  const engine::EncodableMap* map_;
  std::optional<ArgumentError> error_;
};

// For operations that only pick stored entries by profile: "ciudadano" is the citizen
// profile, every other text the professional one.
std::string_view StoredProfile(std::string_view text);

}  // namespace kelvaro::channels
