// Child process of the logger's file-disabled test: its temporary folder does not exist when it
// writes the first line. It then creates the folder and writes two more lines. The parent checks
// that no log file appeared (the file is not retried) and reads what reached the debugger from
// this process's exit code: 0 when all three lines were seen there.
#include <windows.h>

#include <string>

#include "core/logger.h"
#include "support/debug_output_capture.h"
#include "support/test_env.h"

int main() {
  using kelvaro::Logger;
  const std::wstring folder = kelvaro::test::TempFolder();
  if (kelvaro::test::FileExists(folder)) return 10;
  kelvaro::test::DebugOutputCapture capture;
  Logger::Info("first line");
  if (!CreateDirectoryW(folder.c_str(), nullptr)) return 11;
  Logger::Warning("second line");
  Logger::Error("third line");
  const auto texts = capture.Texts();
  if (texts.size() != 3) return 12;
  if (texts[0].find("[INFO] first line\n") == std::string::npos) return 13;
  if (texts[1].find("[WARNING] second line\n") == std::string::npos) return 14;
  if (texts[2].find("[ERROR] third line\n") == std::string::npos) return 15;
  return 0;
}
