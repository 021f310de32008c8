// The channel encoding on its own: every kind of value survives a round trip with its kind,
// and malformed input is refused without reading past its end.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/method_codec.h"
#include "engine/method_result.h"
#include "engine/standard_codec.h"

namespace kelvaro::engine {
namespace {

// A list that mixes int32, int64, double, text and null next to empty containers, nested two
// levels inside maps and lists.
EncodableValue Nested() {
  EncodableMap inner{{"list", EncodableList{1, std::int64_t{2}, 3.0, "four", EncodableValue()}},
                     {"empty map", EncodableMap{}},
                     {"empty list", EncodableList{}}};
  return EncodableList{EncodableMap{{"inner", inner}, {"flag", false}}, EncodableList{EncodableList{true}}};
}

TEST(StandardCodecTest, EveryKindRoundTripsWithItsKind) {
  // Sizes above 65535 show that the 4-byte length fields carry large values intact.
  const std::string large_text(100000, 'x');
  EncodableBytes large_bytes(70000);
  for (size_t i = 0; i < large_bytes.size(); ++i) large_bytes[i] = static_cast<std::uint8_t>(i * 7);
  const struct {
    const char* name;
    EncodableValue value;
  } cases[] = {
      {"null", EncodableValue()},
      {"true", true},
      {"false", false},
      {"int32 zero", 0},
      {"int32 min", std::numeric_limits<std::int32_t>::min()},
      {"int32 max", std::numeric_limits<std::int32_t>::max()},
      {"int64 small", std::int64_t{5}},
      {"int64 min", std::numeric_limits<std::int64_t>::min()},
      {"int64 max", std::numeric_limits<std::int64_t>::max()},
      {"double", 550.0},
      {"double negative fraction", -0.125},
      {"double infinity", std::numeric_limits<double>::infinity()},
      {"empty text", ""},
      {"non-ASCII text", "Vinculación ciudadano – €𝄞 Aplikazioa"},
      {"large text", large_text},
      {"empty bytes", EncodableBytes{}},
      {"bytes with zeros", EncodableBytes{0, 255, 0, 1}},
      {"large bytes", large_bytes},
      {"empty list", EncodableList{}},
      {"empty map", EncodableMap{}},
      {"map of mixed values", EncodableMap{{"a", 1}, {"b", std::int64_t{1}}, {"c", 1.0}, {"ñ", "text"}}},
      {"nested lists and maps", Nested()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const auto decoded = DecodeValue(EncodeValue(c.value), &error);
    ASSERT_TRUE(decoded.has_value()) << error;
    // Checking the variant index first reports a change of kind on its own, apart from any value
    // mismatch.
    EXPECT_EQ(decoded->index(), c.value.index());
    EXPECT_TRUE(*decoded == c.value);
  }
}

TEST(StandardCodecTest, IntegerWidthsAndRealsStayApart) {
  const auto as32 = DecodeValue(EncodeValue(EncodableValue(7)));
  const auto as64 = DecodeValue(EncodeValue(EncodableValue(std::int64_t{7})));
  const auto asReal = DecodeValue(EncodeValue(EncodableValue(7.0)));
  EXPECT_TRUE(as32->Is<std::int32_t>());
  EXPECT_TRUE(as64->Is<std::int64_t>());
  EXPECT_TRUE(asReal->Is<double>());
  // Equal numbers of different integer widths do not compare equal.
  EXPECT_FALSE(*as32 == *as64);
  // NaN is checked with isnan because NaN never equals itself.
  const auto nan = DecodeValue(EncodeValue(EncodableValue(std::nan(""))));
  EXPECT_TRUE(std::isnan(*nan->As<double>()));
}

EncodableBytes Bytes(std::initializer_list<int> values) {
  EncodableBytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

TEST(StandardCodecTest, MalformedInputIsRefused) {
  EncodableBytes deep;
  // Each level is a list with a count of 1, giving kMaxDepth + 2 levels. The final null makes the
  // input complete, so depth is the only fault.
  for (int i = 0; i <= kMaxDepth + 1; ++i) {
    for (int b : {8, 1, 0, 0, 0}) deep.push_back(static_cast<std::uint8_t>(b));
  }
  deep.push_back(0);
  const struct {
    const char* name;
    EncodableBytes bytes;
  } cases[] = {
      {"empty input", {}},
      {"unknown kind", Bytes({10})},
      {"int32 cut short", Bytes({3, 1, 2, 3})},
      {"int64 cut short", Bytes({4, 1, 2, 3, 4, 5, 6, 7})},
      {"double cut short", Bytes({5, 0, 0})},
      {"text length cut short", Bytes({6, 1, 0})},
      {"text longer than the input", Bytes({6, 5, 0, 0, 0, 'a', 'b'})},
      {"text length near 4 GiB", Bytes({6, 0xFF, 0xFF, 0xFF, 0xFF, 'a'})},
      {"bytes longer than the input", Bytes({7, 2, 0, 0, 0, 1})},
      {"truncated UTF-8", Bytes({6, 1, 0, 0, 0, 0xC3})},
      {"overlong UTF-8", Bytes({6, 2, 0, 0, 0, 0xC0, 0xAF})},
      {"UTF-16 surrogate in UTF-8", Bytes({6, 3, 0, 0, 0, 0xED, 0xA0, 0x80})},
      {"code point past U+10FFFF", Bytes({6, 4, 0, 0, 0, 0xF4, 0x90, 0x80, 0x80})},
      {"list count beyond the input", Bytes({8, 0xFF, 0xFF, 0xFF, 0x7F, 0})},
      {"list missing its last value", Bytes({8, 2, 0, 0, 0, 0})},
      {"map with a non-text key", Bytes({9, 1, 0, 0, 0, 3, 1, 0, 0, 0, 0})},
      {"map with a repeated key", Bytes({9, 2, 0, 0, 0, 6, 1, 0, 0, 0, 'k', 0, 6, 1, 0, 0, 0, 'k', 1})},
      {"map missing a value", Bytes({9, 1, 0, 0, 0, 6, 1, 0, 0, 0, 'k'})},
      {"bytes left over", Bytes({0, 0})},
      {"nesting too deep", deep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy of exactly the input's size, so reading past it would be caught by the heap.
    const EncodableBytes input = c.bytes;
    std::string error;
    EXPECT_FALSE(DecodeValue(input.data(), input.size(), &error).has_value());
    // Every refusal also fills the error text.
    EXPECT_FALSE(error.empty());
  }
}

TEST(MethodCodecTest, CallsAndRepliesRoundTrip) {
  const MethodCall call{"setWindowSize", EncodableMap{{"width", 550.0}, {"height", 900.0}}};
  const auto bytes = EncodeMethodCall(call);
  const auto decoded = DecodeMethodCall(bytes.data(), bytes.size());
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->method, "setWindowSize");
  EXPECT_TRUE(decoded->argument == call.argument);

  const auto no_argument = EncodeMethodCall(MethodCall{"clearOAuthSession", {}});
  // A call built with an empty argument decodes with a null argument.
  EXPECT_TRUE(DecodeMethodCall(no_argument.data(), no_argument.size())->argument.IsNull());

  const MethodResponse responses[] = {
      MethodResponse::Success(EncodableMap{{"count", 2}}),
      MethodResponse::Success(),
      MethodResponse::Error("INVALID_ARGS", "Arguments must be a map"),
      MethodResponse::NotImplemented(),
  };
  for (const auto& response : responses) {
    const auto encoded = EncodeResponse(response);
    const auto back = DecodeResponse(encoded.data(), encoded.size());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->kind, response.kind);
    EXPECT_TRUE(back->value == response.value);
    EXPECT_EQ(back->code, response.code);
    EXPECT_EQ(back->message, response.message);
    // Details stay null for every kind of response, errors included, when none were given.
    EXPECT_TRUE(back->details.IsNull());
  }
}

TEST(MethodCodecTest, MalformedCallsAndRepliesAreRefused) {
  const struct {
    const char* name;
    EncodableBytes bytes;
  } calls[] = {
      {"empty", {}},
      {"name not text", Bytes({3, 1, 0, 0, 0, 0})},
      {"argument missing", Bytes({6, 1, 0, 0, 0, 'm'})},
      {"bytes after the argument", Bytes({6, 1, 0, 0, 0, 'm', 0, 0})},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(DecodeMethodCall(c.bytes.data(), c.bytes.size()).has_value());
  }
  const struct {
    const char* name;
    EncodableBytes bytes;
  } replies[] = {
      {"empty", {}},
      {"unknown reply kind", Bytes({3})},
      {"success without value", Bytes({0})},
      {"error code not text", Bytes({1, 0, 6, 0, 0, 0, 0, 0})},
      {"error without details", Bytes({1, 6, 1, 0, 0, 0, 'E', 6, 0, 0, 0, 0})},
      {"not implemented with a value", Bytes({2, 0})},
  };
  for (const auto& c : replies) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(DecodeResponse(c.bytes.data(), c.bytes.size()).has_value());
  }
}

TEST(MethodResultTest, AnswersOnceAndAnswersItselfWhenDropped) {
  std::vector<MethodResponse> seen;
  {
    MethodResult reply([&](const MethodResponse& r) { seen.push_back(r); });
    // Only this first answer reaches the callback; the later Error and NotImplemented calls are
    // dropped.
    reply.Success("first");
    reply.Error("LATE", "ignored");
    reply.NotImplemented();
    EXPECT_TRUE(reply.answered());
  }
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].IsSuccess());

  seen.clear();
  { MethodResult dropped([&](const MethodResponse& r) { seen.push_back(r); }); }
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].IsError());
  EXPECT_EQ(seen[0].code, kReplyDroppedCode);
  EXPECT_TRUE(seen[0].details.IsNull());
}

}  // namespace
}  // namespace kelvaro::engine
