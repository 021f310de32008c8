/*
 * Converts between UTF-8 bytes, code points and percent-escaped text. Encoding goes one code point
 * at a time: InPercentEncodeSet decides whether a character may stand as written, and if not,
 * AppendPercentEncoded escapes each UTF-8 byte that AppendUtf8 gives for it. Decoding runs the
 * other way: PercentDecode yields raw bytes, and DecodeUtf8 reads them into code points, turning
 * each malformed sequence into U+FFFD so that the host parser can refuse it.
 */
#include "browser/url_percent_encoding.h"

namespace kelvaro::browser {

bool InPercentEncodeSet(char32_t c, PercentEncodeSet set) {
  // Controls, DEL and all non-ASCII are in every set. The cases below fall through, so the
  // userinfo set holds the path set, and the path set holds the query set.
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case PercentEncodeSet::kC0Control: return false;
    case PercentEncodeSet::kFragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case PercentEncodeSet::kUserinfo:
      if (c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= ']') || c == '|') return true;
      [[fallthrough]];
    case PercentEncodeSet::kPath:
      if (c == '?' || c == '^' || c == '`' || c == '{' || c == '}') return true;
      [[fallthrough]];
    case PercentEncodeSet::kSpecialQuery:
      // Only the special-query set holds the apostrophe: the path and userinfo sets grow from
      // the plain query set.
      if (set == PercentEncodeSet::kSpecialQuery && c == '\'') return true;
      [[fallthrough]];
    case PercentEncodeSet::kQuery: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
  }
  return false;
}

// Emits one to four bytes, chosen by the code point's range: U+00FC is below 0x800, so it becomes
// C3 BC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string EncodeUtf8(std::u32string_view text) {
  std::string out;
  for (const char32_t c : text) AppendUtf8(out, c);
  return out;
}

void AppendPercentEncoded(std::string& out, char32_t c, PercentEncodeSet set) {
  // A character outside every set is printable ASCII, so a single byte carries it.
  if (!InPercentEncodeSet(c, set)) {
    out += static_cast<char>(c);
    return;
  }
  static const char kHex[] = "0123456789ABCDEF";
  std::string bytes;
  AppendUtf8(bytes, c);
  // Each UTF-8 byte gets its own upper-case escape: a space in the query set gives "%20", and
  // U+00FC gives "%C3%BC".
  for (const char b : bytes) {
    const unsigned char u = static_cast<unsigned char>(b);
    out += '%';
    out += kHex[u >> 4];
    out += kHex[u & 15];
  }
}

void AppendPercentEncoded(std::string& out, std::u32string_view text, PercentEncodeSet set) {
  for (const char32_t c : text) AppendPercentEncoded(out, c, set);
}

std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A "%" without two hex digits after it stays as text, so "%zz" decodes to itself. The bytes
    // produced need not be valid UTF-8.
    if (text[i] == '%' && i + 2 < text.size() && IsAsciiHexDigit(static_cast<unsigned char>(text[i + 1])) &&
        IsAsciiHexDigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(HexValue(static_cast<unsigned char>(text[i + 1])) * 16 +
                               HexValue(static_cast<unsigned char>(text[i + 2])));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::u32string DecodeUtf8(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out += lead;
      ++i;
      continue;
    }
    size_t length = 0;
    char32_t c = 0;
    char32_t lowest = 0;
    // Lead bytes 0x80–0xC1 and 0xF5–0xFF leave length at 0, so each becomes one U+FFFD.
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, c = lead & 0x1F, lowest = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, c = lead & 0x0F, lowest = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, c = lead & 0x07, lowest = 0x10000;
    size_t taken = 1;
    bool ok = length != 0;
    while (ok && taken < length) {
      if (i + taken >= bytes.size()) { ok = false; break; }
      const unsigned char next = static_cast<unsigned char>(bytes[i + taken]);
      if ((next & 0xC0) != 0x80) { ok = false; break; }
      c = (c << 6) | (next & 0x3F);
      ++taken;
    }
    // Overlong forms, surrogates and code points above U+10FFFF are not characters.
    if (ok && (c < lowest || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)) ok = false;
    // E0 80 80 decodes to 0, which is below 0x800, so all three bytes together give a single
    // U+FFFD.
    if (ok) {
      out += c;
      i += length;
    } else {
      // For E2 82 41, the 41 ends the loop without being taken, so it is read again as a lead
      // byte: the result is U+FFFD then "A".
      out += U'\uFFFD';
      i += taken;  // the bytes read so far are one broken sequence
    }
  }
  return out;
}

}  // namespace kelvaro::browser
