/*
 * Encodes and decodes the record store's framed file: serialization writes each map entry, in key
 * order, as a length- and checksum-prefixed frame, and parsing walks the frames back into a map,
 * tolerating only a torn final frame.
 */
#include "services/record_file.h"

#include <array>
#include <cstring>

#include "runtime/errors.h"

namespace kelvaro::ui {
namespace {

constexpr std::uint8_t kHeader[] = {'K', 'L', 'R', 'S', 1};
constexpr std::size_t kFrameHeader = 8;

std::uint32_t ReadU32(const std::uint8_t* p) {
  // Little-endian; the last byte is widened to 32 bits before its shift by 24, so the result never
  // passes through a signed int.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
  // The 256-entry table is built on first use and shared by every later call.
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

ParsedRecordFile ParseRecordFile(const std::vector<std::uint8_t>& file) {
  ParsedRecordFile parsed;
  // An empty file holds no records and is not reported as torn.
  if (file.empty()) return parsed;
  if (file.size() < sizeof kHeader) {
    // Only a header cut short: nothing was ever stored after it.
    if (std::memcmp(file.data(), kHeader, file.size()) != 0) throw UiError::Format("not a record store file");
    parsed.dropped_torn_frame = true;
    return parsed;
  }
  if (std::memcmp(file.data(), kHeader, sizeof kHeader) != 0) throw UiError::Format("not a record store file");
  std::size_t at = sizeof kHeader;
  while (at < file.size()) {
    const std::size_t left = file.size() - at;
    const bool whole_header = left >= kFrameHeader;
    const std::uint32_t length = whole_header ? ReadU32(&file[at]) : 0;
    // Comparing with left - kFrameHeader (left is at least 8 here) avoids overflow. Example: 14
    // bytes left with a stated length of 10 is not whole, so it counts as the last frame and is
    // dropped.
    const bool whole = whole_header && length <= left - kFrameHeader;
    const bool intact = whole && Crc32(&file[at + kFrameHeader], length) == ReadU32(&file[at + 4]);
    const bool last = !whole || at + kFrameHeader + length == file.size();
    if (!intact) {
      if (!last) throw UiError::Format("damaged record frame at byte " + std::to_string(at));
      parsed.dropped_torn_frame = true;
      break;
    }
    const std::uint8_t* payload = &file[at + kFrameHeader];
    // A frame can pass its checksum yet be too short for the type byte and key length; that is a
    // format error, not a torn write.
    if (length < 3) throw UiError::Format("record frame too short at byte " + std::to_string(at));
    const std::size_t key_length = payload[1] | (payload[2] << 8);
    if (3 + key_length > length) throw UiError::Format("record key overruns its frame at byte " + std::to_string(at));
    StoredRecord record;
    record.type_id = payload[0];
    record.bytes.assign(payload + 3 + key_length, payload + length);
    // A key repeated in a later frame replaces the earlier record.
    parsed.records[std::string(reinterpret_cast<const char*>(payload + 3), key_length)] = std::move(record);
    at += kFrameHeader + length;
  }
  return parsed;
}

std::vector<std::uint8_t> SerializeRecordFile(const StoredRecords& records) {
  std::vector<std::uint8_t> out(std::begin(kHeader), std::end(kHeader));
  for (const auto& [key, record] : records) {
    if (key.size() > 0xFFFF) throw UiError::Argument("record key longer than 65535 bytes");
    std::vector<std::uint8_t> payload;
    payload.push_back(record.type_id);
    payload.push_back(static_cast<std::uint8_t>(key.size()));
    payload.push_back(static_cast<std::uint8_t>(key.size() >> 8));
    payload.insert(payload.end(), key.begin(), key.end());
    payload.insert(payload.end(), record.bytes.begin(), record.bytes.end());
    // Example: type 7, key "ab" and 3 data bytes make an 8-byte payload, so the frame takes 16
    // bytes after the file header.
    PutU32(out, static_cast<std::uint32_t>(payload.size()));
    PutU32(out, Crc32(payload.data(), payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
  }
  return out;
}

}  // namespace kelvaro::ui
