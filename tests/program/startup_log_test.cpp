// The start-up log's line: its format, and a message too long for it cut at 1,023 bytes.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "host/startup_log.h"

namespace kelvaro {
namespace {

TEST(StartupLogLine, HasTheTimeToTheMillisecondTheProcessAndIsCutAt1023Bytes) {
  const SYSTEMTIME time{2026, 3, 0, 7, 9, 5, 4, 32};
  EXPECT_EQ(FormatStartupLine(time, 4242, "wWinMain entered"), "[2026-03-07 09:05:04.032 PID=4242] wWinMain entered\r\n");
  const std::string line = FormatStartupLine(time, 7, std::string(2000, 'x'));
  EXPECT_EQ(line.size(), kStartupLineLimit);
  EXPECT_EQ(line.rfind("[2026-03-07 09:05:04.032 PID=7] xxx", 0), 0u);
  EXPECT_EQ(line.find_first_not_of('x', 32), std::string::npos) << "cut inside the message, no line end left";
}

}  // namespace
}  // namespace kelvaro
