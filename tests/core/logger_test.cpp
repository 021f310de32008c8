#include "core/logger.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <ctime>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/encoding.h"
#include "core/log_text.h"
#include "support/debug_output_capture.h"
#include "support/test_env.h"

namespace kelvaro {
namespace {

using test::DebugOutputCapture;

// Tests share the prefix's temporary folder (and so the log file) with every other test
// process; each looks only for lines carrying a marker of its own.
std::string Marker(const char* what) {
  return std::string(what) + "-" + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(GetTickCount64());
}

std::vector<std::string> FileLinesWith(const std::string& marker) {
  const std::string content = test::ReadFileBytes(test::LogFilePath());
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start + 1);
    if (line.find(marker) != std::string::npos) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

const std::regex kTimestamp(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] )");

class LoggerTest : public ::testing::Test {
 protected:
  void TearDown() override { Logger::SetMinLevel(1); }
  DebugOutputCapture capture_;
};

TEST_F(LoggerTest, WritesEveryLevelAtMinimumZeroAndOne) {
  for (int minimum : {0, 1}) {
    Logger::SetMinLevel(minimum);
    capture_.Clear();
    const std::string m = Marker("levels") + "-" + std::to_string(minimum);
    Logger::Info(m + " info");
    Logger::Warning(m + " warning");
    Logger::Error(m + " error");

    const auto texts = capture_.Texts();
    ASSERT_EQ(texts.size(), 3u);
    const char* words[] = {"INFO", "WARNING", "ERROR"};
    const char* suffixes[] = {" info", " warning", " error"};
    const auto lines = FileLinesWith(m);
    ASSERT_EQ(lines.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      const std::string tail = std::string("[") + words[i] + "] " + m + suffixes[i];
      EXPECT_TRUE(std::regex_match(texts[i], std::regex(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] )" +
                                                        std::regex_replace(tail, std::regex(R"([\[\]])"), R"(\$&)") +
                                                        "\n")))
          << texts[i];
      // The file has the same line with a CR LF end.
      EXPECT_EQ(lines[i], texts[i].substr(0, texts[i].size() - 1) + "\r\n");
    }
  }
}

TEST_F(LoggerTest, LineBelowTheMinimumProducesNothing) {
  Logger::SetMinLevel(3);
  const std::string m = Marker("below");
  Logger::Info(m);
  Logger::Warning(m);
  Logger::Write(2, "CUSTOM", m);
  EXPECT_TRUE(capture_.Texts().empty());
  EXPECT_TRUE(FileLinesWith(m).empty());
  Logger::Error(m);
  EXPECT_EQ(capture_.Texts().size(), 1u);
  EXPECT_EQ(FileLinesWith(m).size(), 1u);
}

TEST_F(LoggerTest, PercentSignsAndUtf8AreWrittenUnchanged) {
  const std::string m = Marker("percent") + " 100% %s %d %n %% \xC3\xB1";
  Logger::Info(m);
  ASSERT_EQ(capture_.Texts().size(), 1u);
  EXPECT_NE(capture_.Texts()[0].find("[INFO] " + m + "\n"), std::string::npos);
  const auto lines = FileLinesWith(m);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[INFO] " + m + "\r\n"), std::string::npos);
}

TEST_F(LoggerTest, EmptyMessageGivesTimeLevelBlankAndLineEnd) {
  Logger::Warning("");
  ASSERT_EQ(capture_.Texts().size(), 1u);
  EXPECT_TRUE(std::regex_match(capture_.Texts()[0],
                               std::regex(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] \[WARNING\] \n)")));
}

TEST_F(LoggerTest, TagOperationsWriteTaggedLinesAtTheirLevel) {
  const std::string m = Marker("tags");
  Logger::ToastSignature(m + " a", false);
  Logger::ToastSignature(m + " b", true);
  Logger::ToastOAuth(m + " c", false);
  Logger::ToastOAuth(m + " d", true);
  const auto texts = capture_.Texts();
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_NE(texts[0].find("] [ERROR] [TOAST SIGNATURE] " + m + " a\n"), std::string::npos);
  EXPECT_NE(texts[1].find("] [INFO] [TOAST SIGNATURE] " + m + " b\n"), std::string::npos);
  EXPECT_NE(texts[2].find("] [ERROR] [TOAST OAUTH] " + m + " c\n"), std::string::npos);
  EXPECT_NE(texts[3].find("] [INFO] [TOAST OAUTH] " + m + " d\n"), std::string::npos);
}

// The C library's local time of the moment, to the second.
std::string LocalTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_s(&local, &now);
  char text[32] = {};
  return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local));
}

TEST_F(LoggerTest, TimestampIsTheLocalTimeOfTheMomentInTheFixedForm) {
  const std::string before = LocalTimeNow();
  const std::string now = Logger::Timestamp();
  const std::string after = LocalTimeNow();
  EXPECT_TRUE(std::regex_match(now + " ", std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} )"))) << now;
  EXPECT_TRUE(now == before || now == after) << now << " is neither " << before << " nor " << after;
}

TEST_F(LoggerTest, LinesFromManyThreadsReachTheFileWhole) {
  const std::string m = Marker("threads");
  constexpr int kThreads = 8, kLines = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) Logger::Info(m + " t" + std::to_string(t) + " i" + std::to_string(i) + " end");
    });
  }
  for (auto& th : threads) th.join();
  const std::regex whole(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] \[INFO\] threads-\d+-\d+ t\d i\d+ end\r\n)");
  const auto lines = FileLinesWith(m);
  EXPECT_FALSE(lines.empty());
  for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, whole)) << line;
  // Every line reached the debugger (Wine may add texts of its own to the capture).
  std::set<std::string> seen;
  for (const auto& text : capture_.Texts()) {
    if (text.find(m) != std::string::npos) seen.insert(text);
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
  // Writers that met at the file must not have switched it off for the rest of the process.
  const std::string after = Marker("after");
  Logger::Info(after);
  EXPECT_EQ(FileLinesWith(after).size(), 1u);
}

// The file-disabled path runs in a child process of its own (the flag lasts for the process),
// whose temporary folder is missing at its first line; see logger_file_disabled_child.cpp.
TEST(PrintableForLog, OnlyPrintableAsciiStays) {
  EXPECT_EQ(PrintableForLog(std::string_view("0A1b ~!")), "0A1b ~!");
  EXPECT_EQ(PrintableForLog(std::string_view("AB\r\n[x]\t\x7F")), "AB??[x]??");
  EXPECT_EQ(PrintableForLog(std::string_view("\xC3\xB1")), "??");  // UTF-8 of one letter: two bytes
  EXPECT_EQ(PrintableForLog(std::wstring_view(L"A\u00F1\u2028Z\n")), "A??Z?");
  EXPECT_EQ(PrintableForLog(std::wstring_view(L"")), "");
}

// Text stays as it came; anything that is not UTF-8 text, or holds a NUL, is shown in hex.
TEST(BodyForLog, TextStaysAndAnythingElseIsHex) {
  const struct {
    std::string_view body;
    std::string shown;
  } cases[] = {
      {"", ""},
      {"{\"error\":\"invalid_token\"}", "{\"error\":\"invalid_token\"}"},
      {"line one\r\nline two", "line one\r\nline two"},
      {"Ane \xC3\xB1 \xE2\x82\xAC \xF0\x9F\x94\x91", "Ane \xC3\xB1 \xE2\x82\xAC \xF0\x9F\x94\x91"},
      {std::string_view("a\0b", 3), "[3 bytes, hex] 610062"},
      {"\xFF\x01", "[2 bytes, hex] FF01"},
      {"\xC3", "[1 bytes, hex] C3"},                     // a sequence cut off at the end
      {"\xC0\x80", "[2 bytes, hex] C080"},              // overlong NUL
      {"\xED\xA0\x80", "[3 bytes, hex] EDA080"},       // a surrogate
      {"\xF4\x90\x80\x80", "[4 bytes, hex] F4908080"},  // above U+10FFFF
      {"\xE2\x28\xA1", "[3 bytes, hex] E228A1"},       // a continuation byte missing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(BodyForLog(c.body), c.shown);
  }
}

TEST(LoggerFileDisabled, LinesStillReachTheDebuggerAndTheFileIsNotRetried) {
  const std::wstring missing = test::TempFolder() + L"missing-" + std::to_wstring(GetTickCount64());
  const std::wstring self = test::SelfPath();
  const std::wstring child = self.substr(0, self.find_last_of(L'\\') + 1) + L"logger_file_disabled_child.exe";
  const std::wstring env = L"TMP=" + missing + L"\nTEMP=" + missing;
  EXPECT_EQ(test::RunProcess(L"\"" + child + L"\"", env), 0);
  EXPECT_TRUE(test::FileExists(missing)) << "the child creates its folder after the first line";
  EXPECT_FALSE(test::FileExists(missing + L"\\veltra_windows.log"));
  RemoveDirectoryW(missing.c_str());
}

}  // namespace
}  // namespace kelvaro
