/*
 * Writes RecordValue alternatives as tagged bytes and reads them back. RecordReader keeps a
 * position over borrowed bytes, and Take is the only place that checks and advances it.
 */
#include "models/record_codec.h"

#include "runtime/errors.h"

namespace kelvaro::ui {
namespace {
// These tag numbers are stored in records, so changing them changes how stored data reads.
enum Tag : std::uint8_t { kNull = 0, kFalse = 1, kTrue = 2, kInteger = 3, kText = 4 };
}

void RecordWriter::WriteValue(const RecordValue& value) {
  if (std::holds_alternative<std::monostate>(value)) {
    WriteByte(kNull);
  } else if (const bool* b = std::get_if<bool>(&value)) {
    WriteByte(*b ? kTrue : kFalse);
  } else if (const std::int64_t* i = std::get_if<std::int64_t>(&value)) {
    WriteByte(kInteger);
    // Written low byte first from the unsigned form: -1 gives eight 0xFF bytes, and 258 gives 02
    // 01 followed by six zeros.
    const auto u = static_cast<std::uint64_t>(*i);
    for (int shift = 0; shift < 64; shift += 8) WriteByte(static_cast<std::uint8_t>(u >> shift));
  } else {
    const std::string& text = std::get<std::string>(value);
    WriteByte(kText);
    const auto length = static_cast<std::uint32_t>(text.size());
    for (int shift = 0; shift < 32; shift += 8) WriteByte(static_cast<std::uint8_t>(length >> shift));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
  }
}

const std::uint8_t* RecordReader::Take(std::size_t count) {
  // The check comes before the position moves, so a failed read leaves the position where it was.
  if (count > remaining()) throw UiError::Format(kNotEnoughBytes);
  const std::uint8_t* at = data_ + position_;
  position_ += count;
  return at;
}

std::uint8_t RecordReader::ReadByte() { return *Take(1); }

RecordValue RecordReader::ReadValue() {
  switch (ReadByte()) {
    case kNull: return std::monostate{};
    case kFalse: return false;
    case kTrue: return true;
    case kInteger: {
      const std::uint8_t* b = Take(8);
      std::uint64_t u = 0;
      for (int i = 7; i >= 0; --i) u = (u << 8) | b[i];
      return static_cast<std::int64_t>(u);
    }
    case kText: {
      const std::uint8_t* b = Take(4);
      // The text "ab" arrives as 04, then 02 00 00 00, then 61 62. The length is then checked by
      // Take against what is left.
      const std::uint32_t length = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
      const std::uint8_t* text = Take(length);
      return std::string(reinterpret_cast<const char*>(text), length);
    }
    default: throw UiError::Format("unknown value tag in record");
  }
}

}  // namespace kelvaro::ui
