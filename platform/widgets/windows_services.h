#pragma once
// The Windows halves of WidgetHost that do not depend on the event loop: the clipboard and the
// pointer's shape. The module's runtime forwards its WidgetHost calls to these.

#include <optional>
#include <string>

#include "widgets/host.h"

namespace kelvaro::widgets {

// CF_UNICODETEXT of the clipboard, nothing when there is none or the clipboard is busy.
std::optional<std::wstring> ReadWindowsClipboardText();
// Replaces the clipboard's content with the text; false when the clipboard could not be opened.
bool WriteWindowsClipboardText(const std::wstring& text);
// Shows the system cursor of that shape.
void ApplyWindowsCursor(Cursor cursor);

}  // namespace kelvaro::widgets
