#pragma once
// Where Ctrl+Backspace deletes back to in a field, as browsers have it: back over the spaces
// before the caret, then over the word before them (a run of letters and digits, or a run of
// punctuation, so that "name@example.com" loses "com" first). In a password field the words
// are not shown, so it deletes back to the start, as Chromium does. Platform-neutral.

#include <cstddef>
#include <string_view>

namespace kelvaro::browser {

size_t WordDeletionStart(std::wstring_view text, size_t caret, bool password);

}  // namespace kelvaro::browser
