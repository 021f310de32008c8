/*
 * ArgumentReader keeps a pointer to the argument's map, which is null when the argument is not a
 * map, and at most one error. Each Required* read runs RequireMap, then Find, then the exact-kind
 * test in RequiredOf, and reports any failure through Fail, which stores only the first one. Once
 * an error is held, RequireMap and the Check* methods return false at once, so later reads give
 * nothing. Optional* reads only use Find and never record an error. Reject sends the held error as
 * the reply.
 */
#include "host/channel_arguments.h"

#include "host/channel_errors.h"

namespace kelvaro::channels {

using engine::EncodableMap;
using engine::EncodableValue;

// As<EncodableMap> gives null for any other kind, so map_ stays null and the first required read
// fails with INVALID_ARGS.
ArgumentReader::ArgumentReader(const EncodableValue& argument) : map_(argument.As<EncodableMap>()) {}

bool ArgumentReader::Fail(std::string_view code, std::string_view message) {
  // Only the first failure is stored. A later Fail still returns false but keeps the earlier code
  // and message, so Reject reports the check that failed first.
  if (!error_) error_ = ArgumentError{std::string(code), std::string(message)};
  return false;
}

bool ArgumentReader::RequireMap() {
  // Returning early after a failure keeps the reader from checking again once it already holds an
  // error.
  if (failed()) return false;
  if (map_ == nullptr) return Fail(kInvalidArgs, kArgumentsMustBeMap);
  return true;
}

const EncodableValue* ArgumentReader::Find(std::string_view key) const {
  if (map_ == nullptr) return nullptr;
  // Map keys are encodable strings, so the view is copied into a std::string for the lookup.
  auto it = map_->find(std::string(key));
  return it == map_->end() ? nullptr : &it->second;
}

// Null means either an earlier failure or an absent key. Only in the second case is MISSING_ARG
// recorded here.
const EncodableValue* ArgumentReader::Required(std::string_view key, std::string_view missing_message) {
  if (!RequireMap()) return nullptr;
  const EncodableValue* value = Find(key);
  if (value == nullptr) Fail(kMissingArg, missing_message);
  return value;
}

template <typename T>
std::optional<T> ArgumentReader::RequiredOf(std::string_view key, std::string_view missing_message,
                                            std::string_view type_message) {
  const EncodableValue* value = Required(key, missing_message);
  if (value == nullptr) return std::nullopt;
  // Only the exact alternative counts. For example, a 64-bit integer sent for RequiredInt32 makes
  // As give null, and the read fails with INVALID_TYPE.
  const T* typed = value->As<T>();
  if (typed == nullptr) {
    Fail(kInvalidType, type_message);
    return std::nullopt;
  }
  return *typed;
}

std::optional<std::string> ArgumentReader::RequiredString(std::string_view key, std::string_view missing_message,
                                                          std::string_view type_message) {
  return RequiredOf<std::string>(key, missing_message, type_message);
}

std::optional<bool> ArgumentReader::RequiredBool(std::string_view key, std::string_view missing_message,
                                                 std::string_view type_message) {
  return RequiredOf<bool>(key, missing_message, type_message);
}

std::optional<std::int32_t> ArgumentReader::RequiredInt32(std::string_view key, std::string_view missing_message,
                                                          std::string_view type_message) {
  return RequiredOf<std::int32_t>(key, missing_message, type_message);
}

bool ArgumentReader::RequireKeys(std::initializer_list<std::string_view> keys, std::string_view missing_message) {
  if (!RequireMap()) return false;
  for (auto key : keys) {
    // Presence is checked for every key before any kind. With keys {"a","b"} and only "b" present,
    // the call fails on "a" with MISSING_ARG.
    if (Find(key) == nullptr) return Fail(kMissingArg, missing_message);
  }
  return true;
}

std::optional<std::vector<std::string>> ArgumentReader::RequiredStrings(std::initializer_list<std::string_view> keys,
                                                                        std::string_view missing_message,
                                                                        std::string_view type_message) {
  if (!RequireKeys(keys, missing_message)) return std::nullopt;
  std::vector<std::string> values;
  for (auto key : keys) {
    // Find cannot give null here, because RequireKeys has confirmed every key. The values keep the
    // order of the keys list.
    const auto* text = Find(key)->As<std::string>();
    if (text == nullptr) {
      Fail(kInvalidType, type_message);
      return std::nullopt;
    }
    values.push_back(*text);
  }
  return values;
}

std::string ArgumentReader::OptionalString(std::string_view key, std::string fallback) const {
  const EncodableValue* value = Find(key);
  const auto* text = value != nullptr ? value->As<std::string>() : nullptr;
  // A key of another kind falls back just like an absent one. For example, the number 5 under a
  // string key gives the fallback.
  return text != nullptr ? *text : std::move(fallback);
}

bool ArgumentReader::OptionalBool(std::string_view key, bool fallback) const {
  const EncodableValue* value = Find(key);
  const auto* flag = value != nullptr ? value->As<bool>() : nullptr;
  return flag != nullptr ? *flag : fallback;
}

std::int32_t ArgumentReader::OptionalInt32(std::string_view key, std::int32_t fallback) const {
  const EncodableValue* value = Find(key);
  const auto* number = value != nullptr ? value->As<std::int32_t>() : nullptr;
  return number != nullptr ? *number : fallback;
}

bool ArgumentReader::CheckOneOf(const std::string& value, std::initializer_list<std::string_view> accepted,
                                std::string_view message) {
  // After an earlier failure the value may be an unread default, so no value check runs and no
  // second error is recorded.
  if (failed()) return false;
  for (auto candidate : accepted) {
    if (value == candidate) return true;
  }
  return Fail(kInvalidValue, message);
}

bool ArgumentReader::CheckUserType(const std::string& value) {
  if (failed()) return false;
  // The match is exact and case-sensitive, so "Ciudadano" fails with INVALID_USER_TYPE.
  if (value == kProfileCitizen || value == kProfileProfessional) return true;
  return Fail(kInvalidUserType, kInvalidUserTypeMessage);
}

bool ArgumentReader::Reject(engine::MethodResult& reply) const {
  if (!error_) return false;
  reply.Error(error_->code, error_->message);
  return true;
}

std::string_view StoredProfile(std::string_view text) {
  // Any text that is not exactly "ciudadano" maps to the professional profile. For example, "" and
  // "Ciudadano" both give "profesional".
  return text == kProfileCitizen ? kProfileCitizen : kProfileProfessional;
}

}  // namespace kelvaro::channels
