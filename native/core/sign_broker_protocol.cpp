/*
 * Converts the sign broker's request and response headers to and from their fixed little-endian
 * byte layouts and judges a decoded header before its fields are used. Encoding writes the fields
 * both headers share through one template, then each header's own fields at fixed offsets;
 * decoding mirrors this and checks nothing. MakeSignRequest and MakeSignResponse build the headers
 * each side starts from. The Check functions test a decoded header field by field and stop at the
 * first fault, and StatusForFault turns that fault into the HRESULT that is returned or sent back.
 */
#include "core/sign_broker_protocol.h"

#include <algorithm>
#include <type_traits>

namespace kelvaro::broker {
namespace {

// Little-endian field access by byte, independent of the host's own byte order and alignment.
template <typename T>
void Put(std::uint8_t* out, std::size_t offset, T value) {
  using U = std::make_unsigned_t<T>;
  // Working in the unsigned type makes each right shift logical, so a negative status such as
  // kStatusFail (0x80004005) is written as the bytes 05 40 00 80 with no sign bits carried down.
  auto bits = static_cast<U>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    out[offset + i] = static_cast<std::uint8_t>(bits & 0xFFu);
    bits = static_cast<U>(bits >> 8);
  }
}

template <typename T>
T Get(const std::uint8_t* in, std::size_t offset) {
  using U = std::make_unsigned_t<T>;
  U bits = 0;
  // Walks from the highest byte down, shifting each lower byte in: the bytes 05 40 00 80 give
  // 0x80004005, and the cast back to std::int32_t makes that the negative status again.
  for (std::size_t i = sizeof(T); i-- > 0;) bits = static_cast<U>((bits << 8) | in[offset + i]);
  return static_cast<T>(bits);
}

// Offsets shared by both headers.
constexpr std::size_t kMagicAt = 0;
constexpr std::size_t kVersionAt = 4;
constexpr std::size_t kMsgTypeAt = 6;
constexpr std::size_t kReservedAt = 8;
constexpr std::size_t kRequestIdAt = 12;
// Request only.
constexpr std::size_t kThumbprintAt = 20;
constexpr std::size_t kHashSizeAt = 60;
constexpr std::size_t kFlagsAt = 64;
// Response only.
constexpr std::size_t kStatusAt = 20;
constexpr std::size_t kSigSizeAt = 24;

// Each header's last field must end exactly at its size, and the thumbprint must fill the gap up
// to the hash size, so the offsets and the header sizes cannot drift apart unnoticed.
static_assert(kFlagsAt + 4 == kRequestHeaderSize);
static_assert(kSigSizeAt + 4 == kResponseHeaderSize);
static_assert(kThumbprintAt + kThumbprintLength == kHashSizeAt);

// The fields both headers begin with.
template <typename Header>
void PutCommonFields(std::uint8_t* out, const Header& header) {
  std::copy(header.magic.begin(), header.magic.end(), out + kMagicAt);
  Put(out, kVersionAt, header.version);
  Put(out, kMsgTypeAt, header.msg_type);
  Put(out, kReservedAt, header.reserved);
  Put(out, kRequestIdAt, header.request_id);
}

template <typename Header>
void GetCommonFields(const std::uint8_t* in, Header& header) {
  // The callers' fixed-extent spans guarantee that `in` holds a whole header, so these
  // fixed-offset reads stay inside it.
  std::copy_n(in + kMagicAt, header.magic.size(), header.magic.begin());
  header.version = Get<std::uint16_t>(in, kVersionAt);
  header.msg_type = Get<std::uint16_t>(in, kMsgTypeAt);
  header.reserved = Get<std::uint32_t>(in, kReservedAt);
  header.request_id = Get<std::uint64_t>(in, kRequestIdAt);
}

}  // namespace

RequestHeaderBytes EncodeRequestHeader(const RequestHeader& header) {
  RequestHeaderBytes out{};
  PutCommonFields(out.data(), header);
  std::copy(header.thumbprint.begin(), header.thumbprint.end(), out.begin() + kThumbprintAt);
  Put(out.data(), kHashSizeAt, header.hash_size);
  Put(out.data(), kFlagsAt, header.flags);
  return out;
}

RequestHeader DecodeRequestHeader(std::span<const std::uint8_t, kRequestHeaderSize> bytes) {
  RequestHeader header;
  const std::uint8_t* in = bytes.data();
  GetCommonFields(in, header);
  std::copy_n(in + kThumbprintAt, kThumbprintLength, header.thumbprint.begin());
  header.hash_size = Get<std::uint32_t>(in, kHashSizeAt);
  header.flags = Get<std::uint32_t>(in, kFlagsAt);
  return header;
}

ResponseHeaderBytes EncodeResponseHeader(const ResponseHeader& header) {
  ResponseHeaderBytes out{};
  PutCommonFields(out.data(), header);
  Put(out.data(), kStatusAt, header.status);
  Put(out.data(), kSigSizeAt, header.sig_size);
  return out;
}

ResponseHeader DecodeResponseHeader(std::span<const std::uint8_t, kResponseHeaderSize> bytes) {
  ResponseHeader header;
  const std::uint8_t* in = bytes.data();
  GetCommonFields(in, header);
  header.status = Get<std::int32_t>(in, kStatusAt);
  header.sig_size = Get<std::uint32_t>(in, kSigSizeAt);
  return header;
}

RequestHeader MakeSignRequest(std::uint64_t request_id, const WireThumbprint& thumbprint,
                              std::uint32_t hash_size, std::uint32_t flags) {
  RequestHeader header;
  header.magic = kMagic;
  header.version = kProtocolVersion;
  header.msg_type = kMsgSignRequest;
  header.reserved = 0;
  header.request_id = request_id;
  header.thumbprint = thumbprint;
  header.hash_size = hash_size;
  header.flags = flags;
  return header;
}

// request_id, status and sig_size stay 0 here; the broker fills them in before encoding the
// answer.
ResponseHeader MakeSignResponse() {
  ResponseHeader header;
  header.magic = kMagic;
  header.version = kProtocolVersion;
  header.msg_type = kMsgSignResponse;
  return header;
}

RequestFault CheckRequestHeader(const RequestHeader& header) {
  // Magic is checked before version, so a header wrong in both reports kBadMagic (E_INVALIDARG),
  // not kVersionMismatch.
  if (header.magic != kMagic) return RequestFault::kBadMagic;
  if (header.version != kProtocolVersion) return RequestFault::kVersionMismatch;
  if (header.msg_type != kMsgSignRequest) return RequestFault::kUnsupportedMsgType;
  // Both limits are inclusive: a hash_size of 1 or 128 passes, while 0 or 129 is refused.
  if (header.hash_size < kMinHashSize || header.hash_size > kMaxHashSize) {
    return RequestFault::kHashSizeOutOfBounds;
  }
  return RequestFault::kNone;
}

std::int32_t StatusForFault(RequestFault fault) {
  switch (fault) {
    case RequestFault::kNone:
      return kStatusOk;
    case RequestFault::kVersionMismatch:
    case RequestFault::kUnsupportedMsgType:
      return kStatusNotImpl;
    case RequestFault::kBadMagic:
    case RequestFault::kHashSizeOutOfBounds:
      // Bad magic and an out-of-range hash size leave the switch and fall through to E_INVALIDARG
      // below, as any value outside the listed enumerators would.
      break;
  }
  return kStatusInvalidArg;
}

ResponseFault CheckResponseHeader(const ResponseHeader& header, std::uint64_t expected_id) {
  if (header.magic != kMagic) return ResponseFault::kBadMagic;
  if (header.version != kProtocolVersion) return ResponseFault::kVersionMismatch;
  if (header.msg_type != kMsgSignResponse) return ResponseFault::kUnexpectedMsgType;
  if (header.request_id != expected_id) return ResponseFault::kRequestIdMismatch;
  // A negative status is reported before sig_size is looked at, so a server error with sig_size 0
  // yields kServerError rather than kSigSizeOutOfBounds.
  if (header.status < 0) return ResponseFault::kServerError;
  // A non-negative status other than S_OK still counts as success, but only with a signature.
  if (header.sig_size < kMinSignatureSize || header.sig_size > kMaxSignatureSize) {
    return ResponseFault::kSigSizeOutOfBounds;
  }
  return ResponseFault::kNone;
}

std::int32_t StatusForFault(ResponseFault fault, const ResponseHeader& header) {
  switch (fault) {
    case ResponseFault::kNone:
      return kStatusOk;
    case ResponseFault::kVersionMismatch:
      return kStatusNotImpl;
    case ResponseFault::kServerError:
      // Returns the broker's own negative HRESULT unchanged, so the client passes on the broker's
      // exact failure.
      return header.status;
    case ResponseFault::kBadMagic:
    case ResponseFault::kUnexpectedMsgType:
    case ResponseFault::kRequestIdMismatch:
    case ResponseFault::kSigSizeOutOfBounds:
      break;
  }
  return kStatusFail;
}

}  // namespace kelvaro::broker
