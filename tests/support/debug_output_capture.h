#pragma once
// Captures what this process sends to the debugger output while the object lives.
//
// OutputDebugString raises a debug-print exception that an attached debugger takes; without a
// debugger, a vectored exception handler sees it first and can continue execution, which makes
// the call return as if a debugger had taken the text. Works on Windows and under Wine.

#include <mutex>
#include <string>
#include <vector>

namespace kelvaro::test {

class DebugOutputCapture {
 public:
  DebugOutputCapture();
  ~DebugOutputCapture();
  DebugOutputCapture(const DebugOutputCapture&) = delete;
  DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

  // Every text received, in order, each as one string (a logger line keeps its line feed).
  std::vector<std::string> Texts() const;
  // All texts joined.
  std::string All() const;
  void Clear();

 private:
  friend struct DebugOutputCaptureAccess;
  void Add(std::string text);

  void* handler_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
};

}  // namespace kelvaro::test
