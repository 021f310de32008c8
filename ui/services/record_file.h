#pragma once
// The record store's file: a header ("KLRS", version 1), then one frame a record:
//   payload length (4 bytes LE) | CRC-32 of the payload (4 bytes LE) | payload
//   payload = type id (1 byte) | key length (2 bytes LE) | key (UTF-8) | the adapter's bytes
// The whole file is rewritten at every change, so normally every frame is whole. A last frame
// that is cut short or fails its checksum is what an interrupted write leaves: it is dropped.
// A damaged frame before the last, or a foreign header, fails the parse. Platform-neutral.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "models/record_codec.h"

namespace kelvaro::ui {

struct StoredRecord {
  std::uint8_t type_id = 0;
  RecordBytes bytes;
  bool operator==(const StoredRecord&) const = default;
};
using StoredRecords = std::map<std::string, StoredRecord>;

struct ParsedRecordFile {
  StoredRecords records;
  bool dropped_torn_frame = false;
};

// Throws UiError (kFormat).
ParsedRecordFile ParseRecordFile(const std::vector<std::uint8_t>& file);
std::vector<std::uint8_t> SerializeRecordFile(const StoredRecords& records);

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size);

}  // namespace kelvaro::ui
