/*
 * Implements the encoding.h conversions: a hand-written Base64 encoder and lenient decoder over
 * the standard alphabet, UTF-8 and UTF-16 conversion through the Windows code-page calls, a UTF-8
 * encoder for single code points, and HTML escaping. Each function works only on its arguments and
 * either returns a new value or appends to the caller's string, so they share no state.
 */
#include "core/encoding.h"

#include <windows.h>

#include <climits>

namespace kelvaro {
namespace {

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of a Base64 character, or -1 for anything outside the standard alphabet.
int Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string Base64Encode(const Bytes& data) {
  std::string out;
  // Each started group of three bytes becomes four characters: 4 bytes reserve (4 + 2) / 3 * 4 =
  // 8.
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  // Each full group's 24 bits are split into four 6-bit alphabet indices, high bits first.
  for (; i + 3 <= data.size(); i += 3) {
    const unsigned b0 = data[i], b1 = data[i + 1], b2 = data[i + 2];
    out += kBase64Alphabet[b0 >> 2];
    out += kBase64Alphabet[((b0 & 3) << 4) | (b1 >> 4)];
    out += kBase64Alphabet[((b1 & 15) << 2) | (b2 >> 6)];
    out += kBase64Alphabet[b2 & 63];
  }
  // Zero, one or two bytes remain; one byte 0x4D gives "T" (0x4D >> 2 = 19) and "Q" ((0x4D & 3) <<
  // 4 = 16), then "==".
  const size_t rest = data.size() - i;
  if (rest > 0) {
    const unsigned b0 = data[i];
    const unsigned b1 = rest == 2 ? data[i + 1] : 0;
    out += kBase64Alphabet[b0 >> 2];
    out += kBase64Alphabet[((b0 & 3) << 4) | (b1 >> 4)];
    // With two leftover bytes the third character holds b1's low four bits shifted up by two; with
    // one, it is padding.
    out += rest == 2 ? kBase64Alphabet[(b1 & 15) << 2] : '=';
    out += '=';
  }
  return out;
}

Bytes Base64Decode(std::string_view text) {
  Bytes out;
  out.reserve(text.size() / 4 * 3 + 2);
  unsigned group[4];
  size_t k = 0;
  for (const char ch : text) {
    const int v = Base64Value(static_cast<unsigned char>(ch));
    if (v < 0) break;  // "=", whitespace, URL-safe characters...: the rest is ignored
    group[k++] = static_cast<unsigned>(v);
    // Four 6-bit values make 24 bits, written back as three bytes.
    if (k == 4) {
      out.push_back(static_cast<std::uint8_t>((group[0] << 2) | (group[1] >> 4)));
      out.push_back(static_cast<std::uint8_t>(((group[1] & 15) << 4) | (group[2] >> 2)));
      out.push_back(static_cast<std::uint8_t>(((group[2] & 3) << 6) | group[3]));
      k = 0;
    }
  }
  // Two leftover characters carry one byte and three carry two; a single one holds only 6 bits and
  // is dropped, so "TQ" decodes to 0x4D.
  if (k >= 2) out.push_back(static_cast<std::uint8_t>((group[0] << 2) | (group[1] >> 4)));
  if (k == 3) out.push_back(static_cast<std::uint8_t>(((group[1] & 15) << 4) | (group[2] >> 2)));
  return out;
}

std::wstring Utf8ToWide(std::string_view text) {
  // The Windows calls take an int length, so longer text cannot be passed; empty text returns
  // early because a zero-length call fails.
  if (text.empty() || text.size() > INT_MAX) return {};
  const int length = static_cast<int>(text.size());
  // First call with no buffer returns the needed count; the length is explicit, so no terminating
  // zero is counted.
  const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (units <= 0) return {};
  std::wstring wide(static_cast<size_t>(units), L'\0');
  // A second call that writes a different count gives the empty result rather than partial text.
  if (MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), units) != units) return {};
  return wide;
}

std::string WideToUtf8(std::wstring_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int length = static_cast<int>(text.size());
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string narrow(static_cast<size_t>(bytes), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, text.data(), length, narrow.data(), bytes, nullptr, nullptr) !=
      bytes) {
    return {};
  }
  return narrow;
}

void AppendUtf8(std::string& out, unsigned long cp) {
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  // The byte count follows the code point's range: U+00E9 (233) gives 0xC0 | 3 = 0xC3, then 0x80 |
  // 41 = 0xA9.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  // Reserves only the unescaped size; each escape lengthens the output further.
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace kelvaro
