#pragma once
// The standard value encoding of the method channels. Every value is a kind byte followed by
// its payload, little-endian:
//   0 null   1 true   2 false   3 int32 (4 bytes)   4 int64 (8 bytes)   5 double (8 bytes)
//   6 text   7 bytes  (length, then that many bytes; text must be well-formed UTF-8)
//   8 list   (count, then the values)   9 map (count, then text key and value pairs)
// Lengths and counts are unsigned 32-bit numbers. The decoder is strict: a truncated value,
// an unknown kind, a length beyond the input, ill-formed UTF-8, a non-text or repeated map key,
// nesting deeper than kMaxDepth and bytes left over are all refused with a reason, and nothing
// is ever read past the end of the input.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/encodable_value.h"

namespace kelvaro::engine {

inline constexpr int kMaxDepth = 64;

// Appends the encoding of value to out.
void EncodeValue(const EncodableValue& value, EncodableBytes& out);
EncodableBytes EncodeValue(const EncodableValue& value);

// Reads values one after the other from a buffer the reader does not own.
class ValueReader {
 public:
  ValueReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // The next value, or nothing with error() set.
  std::optional<EncodableValue> Read();
  bool AtEnd() const { return pos_ == size_; }
  const std::string& error() const { return error_; }

 private:
  std::optional<EncodableValue> ReadAt(int depth);
  bool Take(std::size_t n, const std::uint8_t** bytes);
  bool ReadU32(std::uint32_t* v);
  bool Fail(std::string reason);

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::string error_;
};

// Exactly one value filling the whole input; error receives the reason of a refusal.
std::optional<EncodableValue> DecodeValue(const std::uint8_t* data, std::size_t size,
                                          std::string* error = nullptr);
std::optional<EncodableValue> DecodeValue(const EncodableBytes& bytes, std::string* error = nullptr);

// True when text is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsWellFormedUtf8(const std::string& text);

}  // namespace kelvaro::engine
