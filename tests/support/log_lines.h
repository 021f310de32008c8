#pragma once
// Reading back this test process's "veltra_windows.log": every test process has a log of its
// own, and a test looks at the lines written since a mark it took. A log that is there but cannot
// be read fails the calling test (ReadFileBytes), so that a line looked for in vain, or one that
// must not be there, is never judged on a log that was not read.

#include <string>
#include <vector>

namespace kelvaro::test {

class LogCursor {
 public:
  LogCursor();  // marks the current end of the log
  // The text written since the mark (CR LF line ends).
  std::string Text() const;
  // The lines since the mark, without their time stamp and level ("[..] [INFO] "), in order.
  std::vector<std::string> Messages() const;
  bool Contains(const std::string& text) const { return Text().find(text) != std::string::npos; }

 private:
  size_t start_;
};

}  // namespace kelvaro::test
