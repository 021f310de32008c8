#pragma once
// The widget kit's host in the module: frames through the application tree, timers on the
// user interface's loop (so screens run on the test loop too), the Windows cursor and clipboard.

#include <cstdint>
#include <functional>
#include <map>

#include "runtime/time_limits.h"
#include "widgets/host.h"

namespace kelvaro::ui {

class LoopWidgetHost final : public widgets::WidgetHost {
 public:
  explicit LoopWidgetHost(std::function<void()> request_frame) : request_frame_(std::move(request_frame)) {}

  void RequestFrame() override { request_frame_(); }
  std::uint64_t StartTimer(std::uint32_t interval_ms, bool repeating, std::function<void()> fire) override;
  void CancelTimer(std::uint64_t id) override { timers_.erase(id); }
  void SetCursor(widgets::Cursor cursor) override;
  std::optional<std::wstring> ReadClipboardText() override;
  bool WriteClipboardText(const std::wstring& text) override;

 private:
  std::function<void()> request_frame_;
  std::map<std::uint64_t, Timer> timers_;
  std::uint64_t next_ = 1;
};

}  // namespace kelvaro::ui
