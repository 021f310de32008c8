/*
 * Checks Base64 encoding and decoding and the conversion between UTF-8 and wide text, each through
 * fixed input and output pairs. Encoding is held to the RFC 4648 vectors and to unbroken output of
 * exactly four characters per started three-byte group. Decoding accepts text with or without
 * padding and keeps what it decoded before the first character outside the standard alphabet. The
 * text conversions must round-trip, keep embedded zeros, and replace ill-formed input with U+FFFD
 * instead of failing.
 */
#include "core/encoding.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace kelvaro {
namespace {

// Copies the view's characters byte for byte with no terminator, so "" gives an empty buffer.
Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(Base64Encode, MeetsTheRfc4648Vectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(Base64Encode(B(plain)), encoded) << plain;
  }
}

TEST(Base64Encode, UsesTheWholeAlphabetWithoutLineBreaks) {
  Bytes all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
  // 0xFF - i % 256 counts down and wraps at i = 256, giving 556 bytes in all; 556 = 3 * 185 + 1,
  // so the text ends in padding and must be 4 * 186 = 744 characters.
  for (int i = 0; i < 300; ++i) all.push_back(static_cast<std::uint8_t>(0xFF - i % 256));
  const std::string text = Base64Encode(all);
  EXPECT_EQ(text.size(), 4 * ((all.size() + 2) / 3));
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
  // 0xFB 0xFF splits into the 6-bit groups 62, 63 and 60, so both of the alphabet's two symbol
  // characters appear.
  EXPECT_EQ(Base64Encode({0xFB, 0xFF}), "+/8=");
}

TEST(Base64Decode, RoundTripsWithAndWithoutPadding) {
  // A fixed seed keeps the data the same on every run; lengths 0 to 69 cover each remainder modulo
  // 3, so zero, one and two padding characters are all decoded.
  std::mt19937 random(7);
  for (size_t n = 0; n < 70; ++n) {
    Bytes data(n);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    const std::string text = Base64Encode(data);
    EXPECT_EQ(Base64Decode(text), data) << n;
    // With no padding, find gives npos and substr keeps the whole text.
    const std::string unpadded = text.substr(0, text.find('='));
    EXPECT_EQ(Base64Decode(unpadded), data) << n;
  }
}

TEST(Base64Decode, StopsAtTheFirstCharacterOutsideTheAlphabet) {
  struct Case {
    const char* text;
    const char* bytes;
  } const cases[] = {
      {"Zm9v", "foo"},
      {"Zm9vY", "foo"},          // one further character gives no byte
      {"Zm9vYg", "foob"},        // two give one byte
      {"Zm9vYmE", "fooba"},      // three give two bytes
      {"Zm9v\r\nYmFy", "foo"},   // a line break ends the decoding
      {"Zm9v YmFy", "foo"},
      {"Zm9v=YmFy", "foo"},      // so does an "=" between groups
      {"Zm9v-_8", "foo"},        // URL-safe alphabet stops at "-"
      {"Zm9v_w", "foo"},
      {"Zm9v\xC3\xA9YmFy", "foo"},
      {"=Zm9v", ""},
      {"", ""},
      {"Zh==", "f"},             // bits beyond the last byte are not checked
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Decode(c.text), B(c.bytes)) << c.text;
  }
}

TEST(Utf8Conversion, RoundTripsNonAsciiText) {
  const std::string accented = "Autenticaci\xC3\xB3n";
  const std::wstring wide = Utf8ToWide(accented);
  // The accented letter is one UTF-16 unit but two UTF-8 bytes, hence 13 here against 14 below.
  EXPECT_EQ(wide.size(), 13u);
  EXPECT_EQ(wide[11], L'\u00F3');
  EXPECT_EQ(WideToUtf8(wide), accented);
  EXPECT_EQ(accented.size(), 14u);

  // The literal is split after \xB1 so the hex escape does not swallow the following "a".
  const std::string mixed = "Euskara \xE2\x82\xAC \xF0\x9F\x94\x91 I\xC3\xB1" "aki";  // euro, key emoji, n-tilde
  const std::wstring mixed_wide = Utf8ToWide(mixed);
  // "Euskara " is eight units, so the euro sign sits at index 8, the space at 9 and the emoji's
  // first unit at 10.
  EXPECT_EQ(mixed_wide.substr(8, 1), L"\u20AC");
  // This relies on wchar_t being 16 bits wide, as on Windows.
  EXPECT_EQ(mixed_wide[10], 0xD83D);  // the emoji is a surrogate pair
  EXPECT_EQ(WideToUtf8(mixed_wide), mixed);
}

TEST(Utf8Conversion, KeepsEmbeddedZerosAndEmptyText) {
  const std::string with_zero("a\0b", 3);
  EXPECT_EQ(Utf8ToWide(with_zero), std::wstring(L"a\0b", 3));
  EXPECT_EQ(WideToUtf8(std::wstring(L"a\0b", 3)), with_zero);
  EXPECT_EQ(Utf8ToWide(""), L"");
  EXPECT_EQ(WideToUtf8(L""), "");
}

TEST(Utf8Conversion, ReplacesIllFormedInputInsteadOfFailing) {
  EXPECT_EQ(Utf8ToWide("\xC3"), L"\uFFFD");           // cut-off sequence
  EXPECT_EQ(Utf8ToWide("a\xFF" "b"), L"a\uFFFDb");     // byte that never starts a sequence
  EXPECT_EQ(WideToUtf8(std::wstring(1, wchar_t(0xD800))), "\xEF\xBF\xBD");   // lone high surrogate
  EXPECT_EQ(WideToUtf8(std::wstring{L'x', wchar_t(0xDC00), L'y'}), "x\xEF\xBF\xBDy");  // lone low
}

}  // namespace
}  // namespace kelvaro
