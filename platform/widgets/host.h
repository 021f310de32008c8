#pragma once
// What the widget kit needs from the module's event loop, and nothing more. The kit never calls
// the engine itself: the module's runtime implements this interface (over ModuleRuntime's
// ScheduleFrame, StartTimer and CancelTimer, plus the two Windows helpers of
// windows_services.h), and tests implement it with a timer they fire by hand.
//
// Contract for an implementation:
//  - every call comes on the loop's thread, and every callback must come later from the loop,
//    never inside the call that asked for it;
//  - RequestFrame may be called many times before the frame is drawn: one frame is enough, and
//    the module's frame drawer then calls Surface::Draw;
//  - a timer that was cancelled never fires again; a one-shot timer fires at most once;
//  - SetCursor is called on every pointer move over the view (the view's window resets its
//    cursor on each move), so apply it each time.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kelvaro::widgets {

enum class Cursor { kArrow, kHand, kText };

class WidgetHost {
 public:
  virtual ~WidgetHost() = default;

  // Asks for Surface::Draw to be called soon with a new frame.
  virtual void RequestFrame() = 0;
  // Returns the timer's id (never 0), or 0 when it could not be started.
  virtual std::uint64_t StartTimer(std::uint32_t interval_ms, bool repeating, std::function<void()> fire) = 0;
  virtual void CancelTimer(std::uint64_t id) = 0;
  virtual void SetCursor(Cursor cursor) = 0;
  // The clipboard's text, nothing when it holds none or cannot be opened.
  virtual std::optional<std::wstring> ReadClipboardText() = 0;
  virtual bool WriteClipboardText(const std::wstring& text) = 0;
  // A steady clock in milliseconds, read at each press: tells a double click from two clicks.
  virtual std::uint64_t NowMs() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }
};

}  // namespace kelvaro::widgets
