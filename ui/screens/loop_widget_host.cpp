/*
 * Timers live in a map under ids counted up from 1, and cancelling erases the entry. Cursor and
 * clipboard calls go to the Windows helpers, and frame requests go to the callback that was passed
 * in.
 */
#include "screens/loop_widget_host.h"

#include <chrono>

#include "widgets/windows_services.h"

namespace kelvaro::ui {

std::uint64_t LoopWidgetHost::StartTimer(std::uint32_t interval_ms, bool repeating, std::function<void()> fire) {
  // Ids are never reused, so cancelling a timer that has already fired erases nothing.
  const std::uint64_t id = next_++;
  const Duration delay = std::chrono::milliseconds(interval_ms);
  if (repeating) {
    // A repeating timer stays in the map until it is cancelled.
    timers_[id] = Timer::Periodic(delay, std::move(fire));
  } else {
    // The loop forgets a one-shot timer once it fired; dropping its Timer then cancels nothing.
    timers_[id] = Timer::OneShot(delay, [this, id, fire = std::move(fire)] {
      timers_.erase(id);
      fire();
    });
  }
  return id;
}

void LoopWidgetHost::SetCursor(widgets::Cursor cursor) { widgets::ApplyWindowsCursor(cursor); }
std::optional<std::wstring> LoopWidgetHost::ReadClipboardText() { return widgets::ReadWindowsClipboardText(); }
bool LoopWidgetHost::WriteClipboardText(const std::wstring& text) { return widgets::WriteWindowsClipboardText(text); }

}  // namespace kelvaro::ui
