/*
 * Checks how the log files in one folder become mail attachments. CollectLogAttachments reads the
 * two log files while writer handles still hold them open, and returns the debug log before the
 * windows log. Invalid bytes come back replaced, empty and missing files are left out, and a file
 * that cannot be opened is reported through the print callback instead of failing the call.
 * ReadLogText is checked against DecodeUtf8 and ShortenLogText: a file far past the tail size must
 * give exactly the text those two give for the whole file. Each test works in its own folder,
 * named after the test.
 */
#include "problem_report/log_attachments.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "core/encoding.h"
#include "problem_report/log_text.h"
#include "support/test_env.h"

namespace kelvaro::problem_report {
namespace {

// A folder of this test's own under the process's temporary folder.
class LogAttachmentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name makes the folder its own. CreateDirectoryW's result is ignored, so a folder
    // left by an earlier run is reused.
    folder_ = WideToUtf8(test::TempFolder()) + "logs-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    CreateDirectoryW(Utf8ToWide(folder_).c_str(), nullptr);
  }
  std::wstring PathOf(const char* name) const { return Utf8ToWide(folder_ + "\\" + name); }
  // A handle like the loggers' own: appending, sharing reading and writing with others.
  HANDLE OpenLikeAWriter(const char* name, DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE) const {
    // OPEN_ALWAYS creates the file if it is missing, and FILE_APPEND_DATA puts each write at its
    // end. With share 0, any other open of the file fails with a sharing violation while this
    // handle lives.
    return CreateFileW(PathOf(name).c_str(), FILE_APPEND_DATA, share, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  static bool Append(HANDLE file, const std::string& text) {
    DWORD written = 0;
    // Counts as success only when WriteFile reports every byte written.
    return WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
  }
  std::string folder_;
};

TEST_F(LogAttachmentsTest, BothFilesInOrderEmptyAndMissingLeftOut) {
  HANDLE windows_log = OpenLikeAWriter("veltra_windows.log");
  HANDLE ksp_log = OpenLikeAWriter("veltra_ksp_debug.log");
  ASSERT_NE(windows_log, INVALID_HANDLE_VALUE);
  ASSERT_NE(ksp_log, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(Append(windows_log, "program line\n"));
  // 0xFF is never valid in UTF-8, so the attachment must carry the three-byte replacement
  // character in its place.
  ASSERT_TRUE(Append(ksp_log, "provider \xFF line\n"));

  // The writers keep their handles open: reading takes nothing from them.
  std::vector<std::string> printed;
  auto attachments = CollectLogAttachments(folder_, [&](const std::string& line) { printed.push_back(line); });
  ASSERT_EQ(attachments.size(), 2u);
  EXPECT_EQ(attachments[0].filename, "veltra_ksp_debug.log");
  EXPECT_EQ(attachments[0].text, "provider \xEF\xBF\xBD line\n");
  EXPECT_EQ(attachments[1].filename, "veltra_windows.log");
  EXPECT_EQ(attachments[1].text, "program line\n");
  EXPECT_TRUE(printed.empty());
  // The writer can still append after the collection, so reading took nothing from its handle.
  EXPECT_TRUE(Append(windows_log, "a line written while the report was read\n"));
  CloseHandle(ksp_log);

  // An empty file gives no attachment; a missing one nothing either.
  CloseHandle(CreateFileW(PathOf("veltra_ksp_debug.log").c_str(), GENERIC_WRITE, 0, nullptr,
                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  // CREATE_ALWAYS has just cut the debug log to zero bytes. A null print callback is accepted.
  attachments = CollectLogAttachments(folder_, nullptr);
  ASSERT_EQ(attachments.size(), 1u);
  EXPECT_EQ(attachments[0].filename, "veltra_windows.log");
  CloseHandle(windows_log);
  DeleteFileW(PathOf("veltra_windows.log").c_str());
  DeleteFileW(PathOf("veltra_ksp_debug.log").c_str());
  EXPECT_TRUE(CollectLogAttachments(folder_, nullptr).empty());
  // With no folder at all the result is empty.
  EXPECT_TRUE(CollectLogAttachments(std::nullopt, nullptr).empty());
}

TEST_F(LogAttachmentsTest, ALargeFileGivesTheTextOfReadingItWhole) {
  HANDLE writer = OpenLikeAWriter("veltra_windows.log");
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  std::string whole;
  // Stops past three tails' worth of bytes, so only the end is read. The accented and emoji
  // characters make the byte count differ from the UTF-16 unit count.
  for (int i = 0; whole.size() < 3 * kLogTailBytes; ++i) {
    whole += "[2026-12-16 02:00:00] [INFO] línea " + std::to_string(i) + " €😀\n";
  }
  // Two bytes of a three-byte sequence are left at the very end.
  whole += "\xE2\x82";  // a line being written: its last character not complete yet
  ASSERT_TRUE(Append(writer, whole));
  std::string error;
  const auto text = ReadLogText(PathOf("veltra_windows.log"), error);
  ASSERT_TRUE(text.has_value()) << error;
  // The expected text comes from decoding and shortening the whole file, not just its tail.
  EXPECT_EQ(*text, EncodeUtf8(ShortenLogText(DecodeUtf8(whole))));
  // The marker is followed directly by a full line, so the cut fell at a line start.
  EXPECT_EQ(text->rfind("[...truncado...]\n[2026-12-16 02:00:00] [INFO] línea ", 0), 0u);
  CloseHandle(writer);
}

TEST_F(LogAttachmentsTest, AFileThatCannotBeOpenedIsPrintedAndSkipped) {
  HANDLE ksp_log = OpenLikeAWriter("veltra_ksp_debug.log", 0);  // shares nothing
  HANDLE windows_log = OpenLikeAWriter("veltra_windows.log");
  ASSERT_TRUE(Append(windows_log, "program line\n"));
  std::vector<std::string> printed;
  const auto attachments = CollectLogAttachments(folder_, [&](const std::string& line) { printed.push_back(line); });
  ASSERT_EQ(attachments.size(), 1u);
  EXPECT_EQ(attachments[0].filename, "veltra_windows.log");
  ASSERT_EQ(printed.size(), 1u);
  // Only the start of the message is fixed: the file name, then an error text that is not checked.
  EXPECT_EQ(printed[0].rfind("Could not read log file veltra_ksp_debug.log: ", 0), 0u) << printed[0];
  CloseHandle(ksp_log);
  CloseHandle(windows_log);
}

}  // namespace
}  // namespace kelvaro::problem_report
