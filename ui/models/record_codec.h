#pragma once
// The byte form of values inside the record store's records. Every value starts with one tag
// byte, so a reader can step over a value it does not want (a field it does not know):
//   0 null | 1 false | 2 true | 3 integer: 8 bytes, little-endian, two's complement
//   4 text: 4-byte little-endian length, then that many bytes of UTF-8
// Platform-neutral. Reading past the end fails with FormatError "Not enough bytes available.".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvaro::ui {

using RecordBytes = std::vector<std::uint8_t>;
using RecordValue = std::variant<std::monostate, bool, std::int64_t, std::string>;

inline constexpr char kNotEnoughBytes[] = "Not enough bytes available.";

class RecordWriter {
 public:
  void WriteByte(std::uint8_t value) { bytes_.push_back(value); }
  void WriteValue(const RecordValue& value);
  void WriteText(std::string_view text) { WriteValue(RecordValue(std::string(text))); }
  const RecordBytes& bytes() const { return bytes_; }

 private:
  RecordBytes bytes_;
};

class RecordReader {
 public:
  RecordReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  explicit RecordReader(const RecordBytes& bytes) : RecordReader(bytes.data(), bytes.size()) {}

  // All throw UiError (kFormat).
  std::uint8_t ReadByte();
  RecordValue ReadValue();

  std::size_t remaining() const { return size_ - position_; }

 private:
  const std::uint8_t* Take(std::size_t count);

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

}  // namespace kelvaro::ui
