#include "problem_report/log_text.h"

#include "core/encoding.h"

namespace kelvaro::problem_report {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool InRange(unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; }

void AppendCodePoint(std::u16string& out, char32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  } else {
    out += static_cast<char16_t>(cp);
  }
}

}  // namespace

std::u16string DecodeUtf8(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    if (b0 < 0x80) {
      out += static_cast<char16_t>(b0);
      ++i;
      continue;
    }
    // Length of the sequence and the allowed range of its second byte (well-formed UTF-8: no
    // overlong forms, no surrogates, nothing above U+10FFFF).
    int length = 0;
    unsigned char low = 0x80, high = 0xBF;
    char32_t cp = 0;
    if (InRange(b0, 0xC2, 0xDF)) {
      length = 2; cp = b0 & 0x1F;
    } else if (InRange(b0, 0xE0, 0xEF)) {
      length = 3; cp = b0 & 0x0F;
      if (b0 == 0xE0) low = 0xA0;
      if (b0 == 0xED) high = 0x9F;
    } else if (InRange(b0, 0xF0, 0xF4)) {
      length = 4; cp = b0 & 0x07;
      if (b0 == 0xF0) low = 0x90;
      if (b0 == 0xF4) high = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool complete = true;
    for (int k = 1; k < length; ++k, ++j) {
      if (j >= n) { complete = false; break; }
      const auto b = static_cast<unsigned char>(bytes[j]);
      const unsigned char lo = k == 1 ? low : 0x80;
      const unsigned char hi = k == 1 ? high : 0xBF;
      if (!InRange(b, lo, hi)) { complete = false; break; }
      cp = (cp << 6) | (b & 0x3F);
    }
    if (complete) {
      AppendCodePoint(out, cp);
    } else {
      // The maximal part that could have begun a sequence is one replacement.
      out += kReplacement;
    }
    i = j;
  }
  return out;
}

std::string EncodeUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u < 0x80) {
      out += static_cast<char>(u);  // NUL included: a log may hold one
    } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
               text[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((static_cast<unsigned long>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      AppendUtf8(out, u);  // a lone surrogate becomes U+FFFD
    }
  }
  return out;
}

std::u16string ShortenLogText(std::u16string text) {
  if (text.size() <= kMaxLogUnits) return text;
  std::u16string_view tail(text);
  tail.remove_prefix(text.size() - kMaxLogUnits);
  const size_t line_feed = tail.find(u'\n');
  if (line_feed != std::u16string_view::npos) tail.remove_prefix(line_feed + 1);
  std::u16string shortened(kTruncatedPrefix);
  shortened.append(tail);
  return shortened;
}

std::u16string LogTextFromTail(std::string_view tail, std::uint64_t file_size) {
  if (tail.size() >= file_size) return ShortenLogText(DecodeUtf8(tail));
  // Up to three continuation bytes may belong to a sequence that began before the tail; from the
  // first other byte on, decoding the tail and decoding the whole file agree. The tail is long
  // enough that what follows that byte alone is more than the units kept.
  size_t start = 0;
  while (start < 3 && start < tail.size() && (static_cast<unsigned char>(tail[start]) & 0xC0) == 0x80) {
    ++start;
  }
  return ShortenLogText(DecodeUtf8(tail.substr(start)));
}

std::optional<std::string> LogFolder(const std::function<std::string(const char*)>& variable) {
  for (const char* name : {"TEMP", "TMP"}) {
    std::string value = variable(name);
    if (!value.empty()) return value;
  }
  const std::string profile = variable("USERPROFILE");
  if (!profile.empty()) return profile + "\\AppData\\Local\\Temp";
  return std::nullopt;
}

}  // namespace kelvaro::problem_report
