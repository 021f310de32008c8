#pragma once
// The keys the page itself acts on, in one table: what a key does with the page itself focused
// (nothing on it, or the person clicked it) and with each kind of control focused. Tab and
// Shift+Tab move the focus from anywhere; Page Up and Down, Home, End and the arrows scroll the
// page unless a field has the focus (they are its caret's); Space and Shift+Space scroll it only
// with the page itself focused (a check box and a button take Space); Enter on a button sends its
// form, and in a field or on a check box sends it through the form's default button. The keys a
// field edits with are its own (field_keys).

#include <windows.h>

namespace kelvaro::browser {

// Where the keyboard focus is on the page.
enum class FocusedPart { kPage, kField, kCheckbox, kButton };

enum class PageKeyAction {
  kNone,  // the key is the focused part's own
  kTabForward,
  kTabBackward,
  kLineUp,
  kLineDown,
  kPageUp,
  kPageDown,
  kTop,
  kBottom,
  kSendByButton,   // the focused button sends its form
  kSendByDefault,  // the form is sent as Enter sends it: through its default button
};

PageKeyAction PageKey(WPARAM key, bool shift, FocusedPart focused);

}  // namespace kelvaro::browser
