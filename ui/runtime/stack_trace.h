#pragma once
// The calling thread's stack at a point, as frames of the loaded modules: what the
// error-reporting client and the start-up error log carry with an error.

#include <cstdint>
#include <string>
#include <vector>

namespace kelvaro::ui {

struct StackFrame {
  std::string module;        // file name of the module, "?" when the address is in none
  std::uintptr_t offset = 0; // from the module's base
};

class StackTrace {
 public:
  StackTrace() = default;
  // The caller's stack, without this function's own frame and `skip` more.
  static StackTrace Capture(int skip = 0);

  const std::vector<StackFrame>& frames() const { return frames_; }
  bool empty() const { return frames_.empty(); }
  // One line a frame: "#0      kelvaro_ui.dll+0x1a2b".
  std::string ToString() const;

 private:
  std::vector<StackFrame> frames_;
};

}  // namespace kelvaro::ui
