#pragma once
// The Windows halves of WidgetHost that do not depend on the event loop: the clipboard and the
// pointer's shape. The module's runtime forwards its WidgetHost calls to these.

#include <cstdint>
#include <optional>
#include <string>

#include "widgets/host.h"

namespace kelvaro::widgets {

// CF_UNICODETEXT of the clipboard, nothing when there is none or the clipboard is busy.
std::optional<std::wstring> ReadWindowsClipboardText();
// Replaces the clipboard's content with the text; false when the clipboard could not be opened.
bool WriteWindowsClipboardText(const std::wstring& text);
// The user's double-click settings: the longest time between the two presses, and the size of
// the rectangle (physical pixels, centred on the first press) the second must fall in.
struct DoubleClickLimits {
  std::uint32_t time_ms = 500;
  int width = 4, height = 4;
};
DoubleClickLimits WindowsDoubleClickLimits();
// Shows the system cursor of that shape.
void ApplyWindowsCursor(Cursor cursor);

}  // namespace kelvaro::widgets
