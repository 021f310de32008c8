#pragma once
// The OAuth tests' view of this process's log file ("veltra_windows.log" in the test process's
// own temporary folder).

#include <regex>
#include <sstream>
#include <string>

#include "support/test_env.h"

namespace kelvaro::test {

inline std::string LogText() { return ReadFileBytes(LogFilePath()); }

// True when some line of the log ends with "] " + message (the level word and the message).
inline bool LogHasLine(const std::string& levelAndMessage) {
  return LogText().find("] " + levelAndMessage + "\r\n") != std::string::npos;
}

// True when the message of some line (after "] ", without the line end) matches the pattern.
inline bool LogHasLineMatching(const std::string& pattern) {
  const std::regex expression(pattern);
  std::istringstream lines(LogText());
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t at = line.find("] ");
    if (at != std::string::npos && std::regex_match(line.substr(at + 2), expression)) return true;
  }
  return false;
}

}  // namespace kelvaro::test
