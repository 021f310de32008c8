/*
 * Finds where Ctrl+Backspace deletion starts: it skips the whitespace left of the caret, then one
 * run of characters of the same class, word characters or punctuation.
 */
#include "browser/text_editing.h"

#include <cwctype>

namespace kelvaro::browser {
namespace {

bool IsWordCharacter(wchar_t c) { return std::iswalnum(static_cast<wint_t>(c)) != 0 || c == L'_'; }

}  // namespace

size_t WordDeletionStart(std::wstring_view text, size_t caret, bool password) {
  if (caret > text.size()) caret = text.size();
  if (password) return 0;
  size_t start = caret;
  while (start > 0 && std::iswspace(static_cast<wint_t>(text[start - 1])) != 0) --start;
  if (start == 0) return 0;
  const bool word = IsWordCharacter(text[start - 1]);
  while (start > 0 && std::iswspace(static_cast<wint_t>(text[start - 1])) == 0 &&
         IsWordCharacter(text[start - 1]) == word) {
    --start;
  }
  return start;
}

}  // namespace kelvaro::browser
