/*
 * Reads the log relative to a mark. LogCursor stores the file's byte size at construction. Text
 * and Messages reread the whole file on each call and use only the bytes past that size.
 */
#include "support/log_lines.h"

#include "support/test_env.h"

namespace kelvaro::test {

LogCursor::LogCursor() : start_(ReadFileBytes(LogFilePath()).size()) {}

std::string LogCursor::Text() const {
  const std::string content = ReadFileBytes(LogFilePath());
  // A log shorter than the mark gives empty text instead of an out-of-range substr.
  return content.size() > start_ ? content.substr(start_) : std::string();
}

std::vector<std::string> LogCursor::Messages() const {
  const std::string text = Text();
  std::vector<std::string> messages;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // "[YYYY-MM-DD HH:MM:SS] [LEVEL] message"
    const size_t level_end = line.find("] ", line.find("] ") + 2);
    messages.push_back(level_end == std::string::npos ? line : line.substr(level_end + 2));
    // Skips the CR LF; a last line without one ends the loop because start passes text.size().
    start = end + 2;
  }
  return messages;
}

}  // namespace kelvaro::test
