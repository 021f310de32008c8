#include "problem_report/log_text.h"

#include <gtest/gtest.h>

#include <map>

namespace kelvaro::problem_report {
namespace {

std::u16string Units(size_t count, char16_t unit = u'a') { return std::u16string(count, unit); }

TEST(LogText, CutAtTheLimit) {
  const std::u16string prefix(kTruncatedPrefix);
  const struct {
    const char* name;
    std::u16string text;
    std::u16string expected;
  } cases[] = {
      {"512000 whole", Units(kMaxLogUnits - 1) + u"\n", Units(kMaxLogUnits - 1) + u"\n"},
      {"512001 from the first line end", u"x" + Units(10) + u"\n" + Units(kMaxLogUnits - 11),
       prefix + Units(kMaxLogUnits - 11)},
      {"512001 without a line end", u"x" + Units(kMaxLogUnits), prefix + Units(kMaxLogUnits)},
      {"line end as the second kept unit", u"xy\n" + Units(kMaxLogUnits - 2), prefix + Units(kMaxLogUnits - 2)},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortenLogText(c.text), c.expected) << c.name;
}

TEST(LogText, TailStartingInsideASurrogatePair) {
  // "😀" is two units; the kept units begin with its second one.
  const std::u16string pair = u"\U0001F600";
  const std::u16string without_line_end = pair + Units(kMaxLogUnits - 1);
  const std::u16string shortened = ShortenLogText(without_line_end);
  ASSERT_EQ(shortened.substr(kTruncatedPrefix.size(), 1), std::u16string(1, pair[1]));
  // The lone half is no UTF-8: it reaches the mail as U+FFFD, never as a broken byte sequence.
  const std::string mail = EncodeUtf8(shortened);
  EXPECT_EQ(mail.substr(0, kTruncatedPrefix.size() + 3), "[...truncado...]\n\xEF\xBF\xBD");
  // With a line end after it, the half goes with the dropped part.
  const std::u16string with_line_end = pair + u"\n" + Units(kMaxLogUnits - 2);
  EXPECT_EQ(ShortenLogText(with_line_end), std::u16string(kTruncatedPrefix) + Units(kMaxLogUnits - 2));
}

TEST(LogText, DecodingReplacesMalformedSequences) {
  const struct {
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"a\xC3\xB1" "b", u"añb"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"a\xFF" "b", u"a\uFFFDb"},
      {"\xE2\x82", u"\uFFFD"},              // cut short: one replacement for the part
      {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},  // overlong: each byte
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // a surrogate's encoding
      {"\xC3(", u"\uFFFD("},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeUtf8(c.bytes), c.text) << c.bytes;
  }
  EXPECT_EQ(EncodeUtf8(u"añ\U0001F600"), "a\xC3\xB1\xF0\x9F\x98\x80");
}

// A file's end gives the text of the whole file, wherever the end begins inside a sequence.
TEST(LogText, TailGivesTheTextOfTheWholeFile) {
  std::string line = "línea de registro € 😀 \xFF final\n";  // 1 to 4 byte sequences and a bad byte
  std::string whole;
  while (whole.size() < 2 * kLogTailBytes) whole += line;
  for (size_t shift = 0; shift < line.size(); ++shift) {
    const std::string file = whole.substr(shift);
    const std::string_view tail = std::string_view(file).substr(file.size() - kLogTailBytes);
    ASSERT_EQ(LogTextFromTail(tail, file.size()), ShortenLogText(DecodeUtf8(file))) << shift;
  }
  // All multi-byte characters: the fewest units a byte.
  std::string euros;
  while (euros.size() < kLogTailBytes + 10) euros += "\xE2\x82\xAC";
  for (size_t shift = 0; shift < 3; ++shift) {
    const std::string file = euros.substr(shift);
    const std::string_view tail = std::string_view(file).substr(file.size() - kLogTailBytes);
    ASSERT_EQ(LogTextFromTail(tail, file.size()), ShortenLogText(DecodeUtf8(file))) << shift;
  }
}

TEST(LogText, FolderFromTheEnvironment) {
  using Env = std::map<std::string, std::string>;
  const struct {
    Env env;
    std::optional<std::string> folder;
  } cases[] = {
      {{{"TEMP", "C:\\T"}, {"TMP", "C:\\M"}, {"USERPROFILE", "C:\\U"}}, "C:\\T"},
      {{{"TEMP", ""}, {"TMP", "C:\\M"}, {"USERPROFILE", "C:\\U"}}, "C:\\M"},
      {{{"USERPROFILE", "C:\\U"}}, "C:\\U\\AppData\\Local\\Temp"},
      {{{"TEMP", ""}, {"TMP", ""}, {"USERPROFILE", ""}}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto folder = LogFolder([&](const char* name) {
      const auto it = c.env.find(name);
      return it == c.env.end() ? std::string() : it->second;
    });
    EXPECT_EQ(folder, c.folder);
  }
}

}  // namespace
}  // namespace kelvaro::problem_report
