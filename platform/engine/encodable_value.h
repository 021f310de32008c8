#pragma once
// The values that cross a method channel: null, boolean, 32-bit and 64-bit integers, double,
// UTF-8 text, byte array, list and map (text keys). 32-bit and 64-bit integers are distinct
// kinds: a reader that wants one never silently takes the other.

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace kelvaro::engine {

class EncodableValue;
using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<std::string, EncodableValue>;
using EncodableBytes = std::vector<std::uint8_t>;

using EncodableVariant = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double,
                                      std::string, EncodableBytes, EncodableList, EncodableMap>;

class EncodableValue : public EncodableVariant {
 public:
  using EncodableVariant::EncodableVariant;
  using EncodableVariant::operator=;

  EncodableValue() = default;
  // Literals would otherwise pick bool (const char*) or be ambiguous (int).
  EncodableValue(const char* text) : EncodableVariant(std::string(text)) {}
  EncodableValue(int value) : EncodableVariant(static_cast<std::int32_t>(value)) {}

  bool IsNull() const { return std::holds_alternative<std::monostate>(*this); }

  template <typename T>
  bool Is() const {
    return std::holds_alternative<T>(*this);
  }
  // Null when the value is of another kind.
  template <typename T>
  const T* As() const {
    return std::get_if<T>(this);
  }
};

}  // namespace kelvaro::engine
