// libFuzzer target for the sign broker's pipe format, built natively on Linux (the codec has no
// Windows dependency). Every input is read as a request header, a response header, a chunking of
// a transfer and a UTF-16 thumbprint; any broken invariant aborts.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/sign_broker_protocol.h"

using namespace kelvaro::broker;

namespace {

// Aborts instead of asserting, so the check also holds in release builds and libFuzzer records the
// input as a crash.
void Require(bool condition) {
  if (!condition) std::abort();
}

// Decoding then encoding must give back the input bytes exactly. A header that passes the check
// must map to kStatusOk and meet the field limits below; any other header must map to one of the
// two error statuses.
void FuzzRequest(const std::uint8_t* data, size_t size) {
  if (size < kRequestHeaderSize) return;
  std::span<const std::uint8_t, kRequestHeaderSize> bytes(data, kRequestHeaderSize);
  const RequestHeader header = DecodeRequestHeader(bytes);
  const RequestHeaderBytes again = EncodeRequestHeader(header);
  Require(std::memcmp(again.data(), data, kRequestHeaderSize) == 0);
  const RequestFault fault = CheckRequestHeader(header);
  const std::int32_t status = StatusForFault(fault);
  if (fault == RequestFault::kNone) {
    Require(status == kStatusOk);
    Require(header.magic == kMagic && header.version == 1 && header.msg_type == 1);
    Require(header.hash_size >= 1 && header.hash_size <= 128);
  } else {
    Require(status == kStatusInvalidArg || status == kStatusNotImpl);
  }
  // Whatever the wire bytes hold, the decoded text must be exactly kThumbprintLength units long
  // and terminated.
  const auto text = ThumbprintFromWire<char16_t>(header.thumbprint);
  Require(text.size() == kThumbprintLength && text.c_str()[kThumbprintLength] == 0);
}

void FuzzResponse(const std::uint8_t* data, size_t size) {
  // Needs 8 bytes after the header, which give the expected request id.
  if (size < kResponseHeaderSize + 8) return;
  std::span<const std::uint8_t, kResponseHeaderSize> bytes(data, kResponseHeaderSize);
  const ResponseHeader header = DecodeResponseHeader(bytes);
  const ResponseHeaderBytes again = EncodeResponseHeader(header);
  Require(std::memcmp(again.data(), data, kResponseHeaderSize) == 0);
  std::uint64_t expected = 0;
  std::memcpy(&expected, data + kResponseHeaderSize, 8);
  // An odd value is replaced by the header's own id, so about half of the inputs pass the id
  // comparison and reach the checks after it.
  if (expected & 1) expected = header.request_id;  // reach the checks after the id
  const ResponseFault fault = CheckResponseHeader(header, expected);
  const std::int32_t status = StatusForFault(fault, header);
  if (fault == ResponseFault::kNone) {
    Require(status == kStatusOk && header.request_id == expected && header.status >= 0);
    Require(header.sig_size >= 1 && header.sig_size <= 1024);
  } else {
    Require(status < 0);
  }
}

void FuzzChunking(const std::uint8_t* data, size_t size) {
  if (size < 2) return;
  // The first half gives the chunk sizes, the second half is the payload.
  const size_t half = size / 2;
  const std::uint8_t* sizes = data;
  const std::uint8_t* payload = data + half;
  const size_t length = size - half;
  std::vector<std::uint8_t> target(length);
  size_t offered = 0;
  size_t call = 0;
  const std::int32_t status =
      TransferExact(target.data(), length, [&](std::uint8_t* at, size_t want, size_t& moved) {
        const size_t chunk = sizes[call++ % half];
        moved = chunk < want ? chunk : want;
        std::memcpy(at, payload + offered, moved);
        offered += moved;
        return kStatusOk;
      });
  if (status == kStatusOk) {
    // The result is either every byte copied in order, or kStatusFail with fewer bytes offered
    // than the length.
    Require(offered == length && std::memcmp(target.data(), payload, length) == 0);
  } else {
    Require(status == kStatusFail && offered < length);
  }
}

// Pairs of bytes become UTF-16 units, followed by a zero unit, and an odd last byte is dropped.
// Encoding must succeed exactly when the text up to the first zero is kThumbprintLength ASCII
// units, and it must then decode to the same text.
void FuzzThumbprint(const std::uint8_t* data, size_t size) {
  std::vector<char16_t> units(size / 2 + 1, 0);  // always terminated
  std::memcpy(units.data(), data, (size / 2) * 2);
  const auto wire = ThumbprintToWire(units.data());
  size_t length = 0;
  while (units[length] != 0) ++length;
  bool ascii = true;
  for (size_t i = 0; i < length; ++i) ascii = ascii && units[i] <= 127;
  Require(wire.has_value() == (length == kThumbprintLength && ascii));
  if (wire) {
    Require(ThumbprintFromWire<char16_t>(*wire) == std::u16string(units.data(), length));
  }
}

}  // namespace

// Every input goes to all four checks; an input too short for a check is skipped by that check
// only.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  FuzzRequest(data, size);
  FuzzResponse(data, size);
  FuzzChunking(data, size);
  FuzzThumbprint(data, size);
  return 0;
}
