/*
 * Tests the sign broker's wire protocol: the byte layout of the request and response headers, the
 * order in which broker and client check header fields, the status each fault maps to, the
 * client's thumbprint conversion, and how TransferExact reassembles chunked transfers. Each header
 * test encodes a valid header, overwrites one field's bytes with Poke, decodes the result and
 * compares the check's fault and status with a table row. A randomized test then compares the
 * checks with limits written out independently in the test.
 */
#include "core/sign_broker_protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace kelvaro::broker {
namespace {

// Copies exactly kThumbprintLength bytes and adds no terminator, so `text` must hold at least that
// many characters; kThumb's literal has 40.
WireThumbprint Thumbprint(const char* text) {
  WireThumbprint wire{};
  std::memcpy(wire.data(), text, kThumbprintLength);
  return wire;
}

const WireThumbprint kThumb = Thumbprint("0123456789ABCDEF0123456789ABCDEF01234567");

// Writes a little-endian value of `size` bytes at `offset` of an encoded header.
template <size_t N>
void Poke(std::array<std::uint8_t, N>& bytes, size_t offset, std::uint64_t value, size_t size) {
  // Byte i gets bits 8i to 8i+7 of `value`. For example, 0x0102 with size 2 writes 02 and then 01.
  // Bytes past `size` keep their old values.
  for (size_t i = 0; i < size; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

TEST(SignBrokerProtocol, HeadersHaveTheDocumentedByteLayout) {
  // Every multi-byte field is little-endian. The id 0x0102030405060708 appears as 08 down to 01 at
  // offset 12, after the magic, version 1, msg_type 1 and four zero reserved bytes. The thumbprint
  // fills offsets 20 to 59, hash_size 32 sits at 60 and flags 8 sits at 64.
  const RequestHeader request = MakeSignRequest(0x0102030405060708ull, kThumb, 32, 0x8);
  const RequestHeaderBytes req = EncodeRequestHeader(request);
  const std::vector<std::uint8_t> expected_req_start = {
      'V', 'X', 'B', 'R', 1, 0, 1, 0, 0, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1};
  EXPECT_TRUE(std::equal(expected_req_start.begin(), expected_req_start.end(), req.begin()));
  EXPECT_TRUE(std::equal(kThumb.begin(), kThumb.end(), req.begin() + 20));
  const std::vector<std::uint8_t> expected_req_end = {32, 0, 0, 0, 8, 0, 0, 0};
  EXPECT_TRUE(std::equal(expected_req_end.begin(), expected_req_end.end(), req.begin() + 60));
  EXPECT_EQ(DecodeRequestHeader(req), request);

  ResponseHeader response = MakeSignResponse();
  response.request_id = 0x1122334455667788ull;
  // This unsigned bit pattern becomes a negative int32, stored as 57 00 07 80 at offset 20.
  // sig_size 0x100 is stored as 00 01 00 00 at offset 24, which completes a 28-byte response with
  // msg_type 2.
  response.status = static_cast<std::int32_t>(0x80070057u);
  response.sig_size = 0x0100;
  const ResponseHeaderBytes resp = EncodeResponseHeader(response);
  const ResponseHeaderBytes expected_resp = {'V',  'X',  'B',  'R',  1,    0,    2,
                                             0,    0,    0,    0,    0,    0x88, 0x77,
                                             0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x57,
                                             0x00, 0x07, 0x80, 0x00, 0x01, 0x00, 0x00};
  EXPECT_EQ(resp, expected_resp);
  EXPECT_EQ(DecodeResponseHeader(resp), response);
}

// One table row: set `size` bytes at `offset` of a valid request to `value`; the broker's check
// must then give `fault`, and StatusForFault must give `status`.
struct RequestMutation {
  const char* what;
  size_t offset;
  std::uint64_t value;
  size_t size;
  RequestFault fault;
  std::int32_t status;
};

TEST(SignBrokerProtocol, BrokerChecksEveryRequestFieldInOrder) {
  // Rows follow the broker's check order: magic, version, msg_type, then hash_size. hash_size is
  // valid from 1 to 128 and is compared as a full 32-bit value, so 0x80000020 fails even though
  // its low byte is 32. The "magic byte order" row writes the four magic characters as one
  // little-endian number, which stores them reversed. Reserved, request_id, thumbprint bytes and
  // flags are never checked.
  const RequestMutation cases[] = {
      {"magic byte 0", 0, 'v', 1, RequestFault::kBadMagic, kStatusInvalidArg},
      {"magic byte 3", 3, 0, 1, RequestFault::kBadMagic, kStatusInvalidArg},
      {"magic byte order", 0, 0x56584252, 4, RequestFault::kBadMagic, kStatusInvalidArg},
      {"version 0", 4, 0, 2, RequestFault::kVersionMismatch, kStatusNotImpl},
      {"version 2", 4, 2, 2, RequestFault::kVersionMismatch, kStatusNotImpl},
      {"version big-endian", 4, 0x0100, 2, RequestFault::kVersionMismatch, kStatusNotImpl},
      {"msg_type 0", 6, 0, 2, RequestFault::kUnsupportedMsgType, kStatusNotImpl},
      {"msg_type response", 6, 2, 2, RequestFault::kUnsupportedMsgType, kStatusNotImpl},
      {"hash_size 0", 60, 0, 4, RequestFault::kHashSizeOutOfBounds, kStatusInvalidArg},
      {"hash_size 129", 60, 129, 4, RequestFault::kHashSizeOutOfBounds, kStatusInvalidArg},
      {"hash_size high bit", 60, 0x80000020, 4, RequestFault::kHashSizeOutOfBounds,
       kStatusInvalidArg},
      {"hash_size 1", 60, 1, 4, RequestFault::kNone, kStatusOk},
      {"hash_size 128", 60, 128, 4, RequestFault::kNone, kStatusOk},
      {"reserved is not checked", 8, 0xFFFFFFFF, 4, RequestFault::kNone, kStatusOk},
      {"request_id is not checked", 12, 0, 8, RequestFault::kNone, kStatusOk},
      {"non-hex thumbprint bytes", 20, 0xFF00'7A5A, 4, RequestFault::kNone, kStatusOk},
      {"flags are passed on", 64, 0xFFFFFFFF, 4, RequestFault::kNone, kStatusOk},
  };
  for (const RequestMutation& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row starts from a fresh valid request (id 9, hash size 32), so only the poked field
    // differs.
    RequestHeaderBytes bytes = EncodeRequestHeader(MakeSignRequest(9, kThumb, 32, 0));
    Poke(bytes, c.offset, c.value, c.size);
    const RequestHeader header = DecodeRequestHeader(bytes);
    EXPECT_EQ(CheckRequestHeader(header), c.fault);
    EXPECT_EQ(StatusForFault(CheckRequestHeader(header)), c.status);
    // Decoding keeps every field as sent, invalid ones included, so re-encoding must give back
    // exactly the poked bytes.
    EXPECT_EQ(EncodeRequestHeader(header), bytes);
  }

  // Several faults at once: the first in the table's order decides.
  RequestHeader header = MakeSignRequest(9, kThumb, 0, 0);
  // hash_size 0 is already a fault. Each following step adds a fault that is checked earlier, and
  // that earlier fault becomes the result.
  header.msg_type = 7;
  EXPECT_EQ(CheckRequestHeader(header), RequestFault::kUnsupportedMsgType);
  header.version = 3;
  EXPECT_EQ(CheckRequestHeader(header), RequestFault::kVersionMismatch);
  header.magic[1] = 0;
  EXPECT_EQ(CheckRequestHeader(header), RequestFault::kBadMagic);
}

struct ResponseMutation {
  const char* what;
  size_t offset;
  std::uint64_t value;
  size_t size;
  ResponseFault fault;
  std::int32_t status;
};

TEST(SignBrokerProtocol, ClientChecksEveryResponseFieldInOrder) {
  // Both 32-bit halves are nonzero. The "high half only" row therefore differs from this id only
  // in the low half, which shows that all 64 bits are compared.
  constexpr std::uint64_t kSentId = 0x1'0000'0005ull;
  const std::int32_t access_denied = static_cast<std::int32_t>(0x80070005u);
  // Client check order: magic, version, msg_type, request_id, status, then sig_size (1 to 1024). A
  // bad magic, a bad msg_type or a wrong id maps to kStatusFail, and a version mismatch maps to
  // kStatusNotImpl. A negative server status is returned as the result itself; a status of 0 or
  // above counts as success.
  const ResponseMutation cases[] = {
      {"magic byte 2", 2, 'b', 1, ResponseFault::kBadMagic, kStatusFail},
      {"version 0", 4, 0, 2, ResponseFault::kVersionMismatch, kStatusNotImpl},
      {"version 2", 4, 2, 2, ResponseFault::kVersionMismatch, kStatusNotImpl},
      {"msg_type request", 6, 1, 2, ResponseFault::kUnexpectedMsgType, kStatusFail},
      {"msg_type 0x0200", 6, 0x0200, 2, ResponseFault::kUnexpectedMsgType, kStatusFail},
      {"request_id 0", 12, 0, 8, ResponseFault::kRequestIdMismatch, kStatusFail},
      {"request_id high half only", 12, 0x1'0000'0000ull, 8, ResponseFault::kRequestIdMismatch,
       kStatusFail},
      {"request_id next", 12, kSentId + 1, 8, ResponseFault::kRequestIdMismatch, kStatusFail},
      {"negative status", 20, 0x80070005u, 4, ResponseFault::kServerError, access_denied},
      {"sig_size 0", 24, 0, 4, ResponseFault::kSigSizeOutOfBounds, kStatusFail},
      {"sig_size 1025", 24, 1025, 4, ResponseFault::kSigSizeOutOfBounds, kStatusFail},
      {"sig_size huge", 24, 0xFFFFFFFF, 4, ResponseFault::kSigSizeOutOfBounds, kStatusFail},
      {"sig_size 1", 24, 1, 4, ResponseFault::kNone, kStatusOk},
      {"sig_size 1024", 24, 1024, 4, ResponseFault::kNone, kStatusOk},
      {"positive status is success", 20, 1, 4, ResponseFault::kNone, kStatusOk},
      {"reserved is not checked", 8, 0xABCDEF01, 4, ResponseFault::kNone, kStatusOk},
  };
  for (const ResponseMutation& c : cases) {
    SCOPED_TRACE(c.what);
    // A valid response for kSentId with a 256-byte signature, rebuilt for each row.
    ResponseHeader valid = MakeSignResponse();
    valid.request_id = kSentId;
    valid.sig_size = 256;
    ResponseHeaderBytes bytes = EncodeResponseHeader(valid);
    Poke(bytes, c.offset, c.value, c.size);
    const ResponseHeader header = DecodeResponseHeader(bytes);
    const ResponseFault fault = CheckResponseHeader(header, kSentId);
    EXPECT_EQ(fault, c.fault);
    // StatusForFault also takes the header, because for kServerError the result is the header's
    // own status.
    EXPECT_EQ(StatusForFault(fault, header), c.status);
    EXPECT_EQ(EncodeResponseHeader(header), bytes);
  }

  // The broker refused the request header: id 0 ends as E_FAIL, not as the broker's status.
  ResponseHeader refused = MakeSignResponse();
  refused.status = kStatusInvalidArg;
  // The id is checked before the status, so a refusal that does not carry the sent id counts as an
  // id mismatch and yields kStatusFail.
  const ResponseFault fault = CheckResponseHeader(refused, kSentId);
  EXPECT_EQ(fault, ResponseFault::kRequestIdMismatch);
  EXPECT_EQ(StatusForFault(fault, refused), kStatusFail);
  // A failure status wins over a missing signature.
  ResponseHeader failed = MakeSignResponse();
  failed.request_id = kSentId;
  failed.status = access_denied;
  // Status is checked before sig_size, which is never set on this header.
  EXPECT_EQ(CheckResponseHeader(failed, kSentId), ResponseFault::kServerError);
}

TEST(SignBrokerProtocol, ClientThumbprintRule) {
  const std::u16string hex = u"0123456789ABCDEF0123456789ABCDEF01234567";
  struct Case {
    const char* what;
    std::u16string text;
    bool accepted;
  } cases[] = {
      {"40 hex digits", hex, true},
      {"letters beyond F and punctuation", u"ZZZZ~!@#$%^&*()_+" + std::u16string(23, u'Z'), true},
      {"39 units", hex.substr(0, 39), false},
      {"41 units", hex + u"8", false},
      {"unit 128", hex.substr(0, 10) + u"\u0080" + hex.substr(11), false},
      // 0x0141 narrows to 'A': it must be refused, not truncated into a valid-looking byte.
      {"unit whose low byte is ASCII", hex.substr(0, 10) + u"\u0141" + hex.substr(11), false},
      {"empty", u"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // ThumbprintToWire accepts exactly 40 UTF-16 units, each below 0x80, whatever characters they
    // are. An accepted thumbprint must convert back to the same text.
    const auto wire = ThumbprintToWire(c.text.c_str());
    ASSERT_EQ(wire.has_value(), c.accepted);
    if (wire) {
      EXPECT_EQ(ThumbprintFromWire<char16_t>(*wire), c.text);
    }
  }
  // A null pointer is refused rather than read.
  EXPECT_FALSE(ThumbprintToWire(static_cast<const char16_t*>(nullptr)).has_value());

  // The broker takes any byte as one unit, NUL-terminated.
  WireThumbprint odd = kThumb;
  // In this direction each byte widens to one unit: 0xFF becomes U+00FF, and a zero byte stays
  // inside the 40-unit string instead of shortening it.
  odd[0] = 0xFF;
  odd[39] = 0x00;
  const std::u16string back = ThumbprintFromWire<char16_t>(odd);
  ASSERT_EQ(back.size(), kThumbprintLength);
  EXPECT_EQ(back[0], u'\u00FF');
  EXPECT_EQ(back[39], u'\0');
  // The string still carries its own terminator after the 40 units.
  EXPECT_EQ(back.c_str()[40], u'\0');
}

// Random headers and random bytes: encoding and decoding are exact inverses, and the checks
// agree with the limits stated independently here.
TEST(SignBrokerProtocol, RandomHeadersRoundTripAndCheckConsistently) {
  // A fixed seed makes every run see the same rounds.
  std::mt19937_64 random(20261215);
  for (int round = 0; round < 20000; ++round) {
    RequestHeaderBytes req;
    ResponseHeaderBytes resp;
    for (auto& b : req) b = static_cast<std::uint8_t>(random());
    for (auto& b : resp) b = static_cast<std::uint8_t>(random());
    // Make valid headers common enough to reach the later checks.
    if (round % 2 == 0) {
      // Even rounds get a valid 8-byte prefix on each header. Rounds divisible by 4 also get
      // hash_size 0 to 199 and sig_size 0 to 1199, covering both sides of each bound, because a
      // random 32-bit size is almost never in range.
      std::memcpy(req.data(), "VXBR\x01\x00\x01\x00", 8);
      std::memcpy(resp.data(), "VXBR\x01\x00\x02\x00", 8);
      if (round % 4 == 0) Poke(req, 60, random() % 200, 4);
      if (round % 4 == 0) Poke(resp, 24, random() % 1200, 4);
    }
    const RequestHeader request = DecodeRequestHeader(req);
    // Random bytes in every field, reserved ones included, must re-encode unchanged.
    ASSERT_EQ(EncodeRequestHeader(request), req);
    const bool request_ok = std::memcmp(req.data(), "VXBR\x01\x00\x01\x00", 8) == 0 &&
                            request.hash_size >= 1 && request.hash_size <= 128;
    ASSERT_EQ(CheckRequestHeader(request) == RequestFault::kNone, request_ok);

    const ResponseHeader response = DecodeResponseHeader(resp);
    ASSERT_EQ(EncodeResponseHeader(response), resp);
    // Every third round expects the id the response actually carries. The other rounds expect a
    // fresh random id, which almost never matches.
    const std::uint64_t expected_id = (round % 3 == 0) ? response.request_id : random();
    const ResponseFault fault = CheckResponseHeader(response, expected_id);
    const std::int32_t status = StatusForFault(fault, response);
    const bool response_ok = std::memcmp(resp.data(), "VXBR\x01\x00\x02\x00", 8) == 0 &&
                             response.request_id == expected_id && response.status >= 0 &&
                             response.sig_size >= 1 && response.sig_size <= 1024;
    ASSERT_EQ(fault == ResponseFault::kNone, response_ok);
    // Only a fault-free response gives a non-negative status; for the server-error fault the
    // result is the response's own negative status.
    ASSERT_EQ(status >= 0, response_ok);
  }
}

// The exact-length loop over every chunking a pipe may produce.
TEST(SignBrokerProtocol, TransferExactReassemblesAnyChunking) {
  std::mt19937 random(68);
  for (int round = 0; round < 2000; ++round) {
    // Sources of 1 to 1200 bytes arrive in calls that move 1 to 97 bytes each, never more than
    // asked. `offered` tracks how much of the source has gone out so far.
    std::vector<std::uint8_t> source(1 + random() % 1200);
    for (auto& b : source) b = static_cast<std::uint8_t>(random());
    std::vector<std::uint8_t> target(source.size());
    size_t offered = 0;
    const std::int32_t status =
        TransferExact(target.data(), target.size(), [&](std::uint8_t* at, size_t want, size_t& moved) {
          moved = std::min<size_t>(want, 1 + random() % 97);
          std::memcpy(at, source.data() + offered, moved);
          offered += moved;
          return kStatusOk;
        });
    ASSERT_EQ(status, kStatusOk);
    ASSERT_EQ(target, source);
  }

  // 28 bytes, the size of an encoded response header.
  std::uint8_t buffer[28];
  int calls = 0;
  // The peer stops sending half-way: E_FAIL, not success with a partial header.
  EXPECT_EQ(TransferExact(buffer, sizeof buffer,
                          [&](std::uint8_t*, size_t want, size_t& moved) {
                            // The first call fills 14 of the 28 bytes and every later call moves
                            // nothing, so a call that makes no progress must end the transfer as a
                            // failure.
                            moved = (++calls == 1) ? want / 2 : 0;
                            return kStatusOk;
                          }),
            kStatusFail);
  // A failing call passes its own code through.
  const std::int32_t broken_pipe = static_cast<std::int32_t>(0x8007006Du);
  EXPECT_EQ(TransferExact(buffer, sizeof buffer,
                          [&](std::uint8_t*, size_t, size_t& moved) {
                            moved = 0;
                            // The call fails before moving anything; its code must come back
                            // unchanged.
                            return broken_pipe;
                          }),
            broken_pipe);
  // A transfer that claims more than was asked is not believed.
  EXPECT_EQ(TransferExact(buffer, sizeof buffer,
                          [&](std::uint8_t*, size_t want, size_t& moved) {
                            // Reporting more bytes than were asked for fails the transfer instead
                            // of being trusted.
                            moved = want + 1;
                            return kStatusOk;
                          }),
            kStatusFail);
}

}  // namespace
}  // namespace kelvaro::broker
