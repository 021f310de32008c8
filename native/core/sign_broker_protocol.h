#pragma once
// Wire format between the sign bridge's pipe client (in sandboxed signers) and the sign broker
// inside the running program: one request header plus the hash, one response header plus the
// signature, one exchange per connection. Both headers are little-endian and packed.
//
// Platform-neutral on purpose: no Windows header, so the codec builds natively for fuzzing and
// both sides (client and server) share exactly one reading of every field and limit.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kelvaro::broker {

// "\\.\pipe\Veltra_KL_Bridge"
inline constexpr char16_t kPipeName[] = u"\\\\.\\pipe\\Veltra_KL_Bridge";

inline constexpr std::size_t kRequestHeaderSize = 68;
inline constexpr std::size_t kResponseHeaderSize = 28;
inline constexpr std::array<std::uint8_t, 4> kMagic = {0x56, 0x58, 0x42, 0x52};  // "VXBR"
inline constexpr std::uint16_t kProtocolVersion = 1;
inline constexpr std::uint16_t kMsgSignRequest = 1;
inline constexpr std::uint16_t kMsgSignResponse = 2;
inline constexpr std::size_t kThumbprintLength = 40;
inline constexpr std::uint32_t kMinHashSize = 1;
inline constexpr std::uint32_t kMaxHashSize = 128;
inline constexpr std::uint32_t kMinSignatureSize = 1;
inline constexpr std::uint32_t kMaxSignatureSize = 1024;

// The HRESULTs the format itself assigns (the same values as the Windows constants).
inline constexpr std::int32_t kStatusOk = 0;
inline constexpr std::int32_t kStatusNotImpl = static_cast<std::int32_t>(0x80004001u);
inline constexpr std::int32_t kStatusFail = static_cast<std::int32_t>(0x80004005u);
inline constexpr std::int32_t kStatusInvalidArg = static_cast<std::int32_t>(0x80070057u);

using WireThumbprint = std::array<std::uint8_t, kThumbprintLength>;
using RequestHeaderBytes = std::array<std::uint8_t, kRequestHeaderSize>;
using ResponseHeaderBytes = std::array<std::uint8_t, kResponseHeaderSize>;

// Offsets, in the order of the fields.
struct RequestHeader {
  std::array<std::uint8_t, 4> magic{};  // 0
  std::uint16_t version = 0;            // 4
  std::uint16_t msg_type = 0;           // 6
  std::uint32_t reserved = 0;           // 8
  std::uint64_t request_id = 0;         // 12
  WireThumbprint thumbprint{};          // 20
  std::uint32_t hash_size = 0;          // 60
  std::uint32_t flags = 0;              // 64
  bool operator==(const RequestHeader&) const = default;
};

struct ResponseHeader {
  std::array<std::uint8_t, 4> magic{};  // 0
  std::uint16_t version = 0;            // 4
  std::uint16_t msg_type = 0;           // 6
  std::uint32_t reserved = 0;           // 8
  std::uint64_t request_id = 0;         // 12
  std::int32_t status = 0;              // 20
  std::uint32_t sig_size = 0;           // 24
  bool operator==(const ResponseHeader&) const = default;
};

// Field-exact encoding and decoding; decoding checks nothing (see the Check functions).
RequestHeaderBytes EncodeRequestHeader(const RequestHeader& header);
RequestHeader DecodeRequestHeader(std::span<const std::uint8_t, kRequestHeaderSize> bytes);
ResponseHeaderBytes EncodeResponseHeader(const ResponseHeader& header);
ResponseHeader DecodeResponseHeader(std::span<const std::uint8_t, kResponseHeaderSize> bytes);

// The header the client sends: magic, version 1, sign request, reserved 0.
RequestHeader MakeSignRequest(std::uint64_t request_id, const WireThumbprint& thumbprint,
                              std::uint32_t hash_size, std::uint32_t flags);
// The header the broker starts every answer from: magic, version 1, sign response, all else 0.
ResponseHeader MakeSignResponse();

// The broker's checks of a request header, in the order it makes them.
enum class RequestFault {
  kNone,
  kBadMagic,             // E_INVALIDARG
  kVersionMismatch,      // E_NOTIMPL
  kUnsupportedMsgType,   // E_NOTIMPL
  kHashSizeOutOfBounds,  // E_INVALIDARG
};
RequestFault CheckRequestHeader(const RequestHeader& header);
// The status the broker answers with for a fault (kStatusOk for kNone).
std::int32_t StatusForFault(RequestFault fault);

// The client's checks of a response header against the id it sent, in the order it makes them.
enum class ResponseFault {
  kNone,
  kBadMagic,            // E_FAIL
  kVersionMismatch,     // E_NOTIMPL
  kUnexpectedMsgType,   // E_FAIL
  kRequestIdMismatch,   // E_FAIL
  kServerError,         // the response's own (negative) status
  kSigSizeOutOfBounds,  // E_FAIL
};
ResponseFault CheckResponseHeader(const ResponseHeader& header, std::uint64_t expected_id);
// What the client returns for a fault of this header (kStatusOk for kNone).
std::int32_t StatusForFault(ResponseFault fault, const ResponseHeader& header);

// The client's thumbprint rule: exactly 40 units, each 1 to 127, then a terminating 0; each
// unit becomes its low byte. Reads at most 41 units and never past the terminator. Any ASCII
// character passes, not only hexadecimal digits: the broker's bridge decides what is known.
template <typename Unit>
std::optional<WireThumbprint> ThumbprintToWire(const Unit* text) {
  static_assert(sizeof(Unit) == 2, "thumbprints are UTF-16 text");
  if (text == nullptr) return std::nullopt;
  WireThumbprint wire{};
  for (std::size_t i = 0; i < kThumbprintLength; ++i) {
    const auto unit = static_cast<std::uint16_t>(text[i]);
    if (unit == 0 || unit > 127) return std::nullopt;
    wire[i] = static_cast<std::uint8_t>(unit);
  }
  if (text[kThumbprintLength] != 0) return std::nullopt;
  return wire;
}

// The broker's reading of the thumbprint bytes: each byte one UTF-16 unit (c_str() holds the
// terminating NUL), whatever the bytes are.
template <typename Unit>
std::basic_string<Unit> ThumbprintFromWire(const WireThumbprint& wire) {
  static_assert(sizeof(Unit) == 2, "thumbprints are UTF-16 text");
  std::basic_string<Unit> text;
  text.reserve(kThumbprintLength);
  for (const std::uint8_t byte : wire) text.push_back(static_cast<Unit>(byte));
  return text;
}

// Moves exactly `count` bytes through `transfer(buffer, remaining, moved&)`, which performs one
// read or write and returns an HRESULT (negative on failure). A call that moves nothing ends the
// exchange with E_FAIL: the peer went away. The pipe client's ReadExact and WriteExact are this
// loop over ReadFile and WriteFile; keeping the loop here lets it be tested over any chunking.
template <typename Byte, typename Transfer>
std::int32_t TransferExact(Byte* buffer, std::size_t count, Transfer&& transfer) {
  std::size_t done = 0;
  while (done < count) {
    std::size_t moved = 0;
    const std::int32_t status = transfer(buffer + done, count - done, moved);
    if (status < 0) return status;
    if (moved == 0 || moved > count - done) return kStatusFail;
    done += moved;
  }
  return kStatusOk;
}

}  // namespace kelvaro::broker
