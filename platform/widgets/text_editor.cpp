/*
 * Carries out the edits and caret moves of TextEditor on a UTF-16 string, with caret and anchor
 * bounding the selection and the caret as its moving end. Each move passes through Clamp or a
 * surrogate check, so no position falls between a high and a low surrogate. Insert cleans the
 * input, then keeps only the longest front part that the LengthOf counter lets fit. Backspace and
 * Delete erase a selection before anything else. Word moves and double-click selection group
 * characters by IsWordChar and ClassOf.
 */
#include "widgets/text_editor.h"

#include <algorithm>
#include <cwctype>

namespace kelvaro::widgets {
namespace {

bool IsLow(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool IsHigh(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
// Every unit above 0x7F counts as a word character, so accented letters and both halves of a
// surrogate pair join words.
bool IsWordChar(wchar_t c) { return std::iswalnum(c) || c == L'_' || c > 0x7F; }

// What a double click selects a run of: a word, blanks, or other signs.
enum class CharClass { kWord, kBlank, kSign, kLineEnd };
// A line end is tested first so it is its own class and never merges with a run.
CharClass ClassOf(wchar_t c) {
  if (c == L'\n') return CharClass::kLineEnd;
  if (IsWordChar(c)) return CharClass::kWord;
  if (c == L' ' || c == L'\t') return CharClass::kBlank;
  return CharClass::kSign;
}

}  // namespace

std::wstring TextEditor::SelectedText() const {
  return text_.substr(selection_start(), selection_end() - selection_start());
}

// With no LengthOf set, the limit counts UTF-16 units.
std::size_t TextEditor::Length(const std::wstring& text) const {
  return length_of_ ? length_of_(text) : text.size();
}

// Example: with "a" followed by a pair at 1 and 2, position 2 steps back to 1.
std::size_t TextEditor::Clamp(std::size_t p) const {
  if (p > text_.size()) p = text_.size();
  if (p > 0 && p < text_.size() && IsLow(text_[p]) && IsHigh(text_[p - 1])) --p;  // never inside a pair
  return p;
}

void TextEditor::SetMaxLength(std::size_t max_length, LengthOf length_of) {
  max_length_ = max_length;
  length_of_ = std::move(length_of);
}

// Emptying the text and the caret first makes Insert replace nothing, so the new text gets the
// same cleaning and limit as typed text.
void TextEditor::SetText(std::wstring text) {
  text_.clear();
  caret_ = anchor_ = 0;
  Insert(std::move(text));
}

bool TextEditor::Insert(std::wstring input) {
  std::wstring clean;
  clean.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    wchar_t c = input[i];
    // A "\r" before "\n" is skipped and a lone "\r" becomes "\n". On a single line, "a\r\nb" turns
    // into "a b".
    if (c == L'\r') {
      if (i + 1 < input.size() && input[i + 1] == L'\n') continue;  // "\r\n" is one line end
      c = L'\n';
    }
    if (c == L'\n' || c == L'\t') {
      clean += multi_line_ && c == L'\n' ? L'\n' : L' ';
      continue;
    }
    if (c < 0x20 || c == 0x7F) continue;
    clean += c;
  }
  // The state is taken before the edit: erasing a selection counts as a change even when nothing
  // goes in.
  const bool had_selection = has_selection();
  const std::size_t start = selection_start();
  std::wstring rest = text_;
  rest.erase(start, selection_end() - start);
  if (max_length_ > 0) {
    // Keep the longest front part of the input that fits; never split a surrogate pair.
    std::size_t fit = clean.size();
    // The whole resulting text is measured, so a LengthOf that does not count unit by unit still
    // limits correctly.
    auto fits = [&](std::size_t n) {
      std::wstring candidate = rest;
      candidate.insert(start, clean, 0, n);
      return Length(candidate) <= max_length_;
    };
    // The search finds the largest n that fits; mid rounds up so that low = mid always moves.
    // Example: 8 units kept, limit 10, input "abcd": mid 2 fits, mid 3 does not, so fit is 2.
    if (!fits(fit)) {
      std::size_t low = 0, high = fit;
      while (low < high) {
        const std::size_t mid = (low + high + 1) / 2;
        if (fits(mid)) low = mid;
        else high = mid - 1;
      }
      fit = low;
      // A cut just after a high surrogate drops that half as well.
      if (fit > 0 && IsHigh(clean[fit - 1])) --fit;
    }
    clean.resize(fit);
  }
  if (clean.empty() && !had_selection) return false;
  rest.insert(start, clean);
  text_ = std::move(rest);
  // The caret lands after the inserted text with the selection collapsed.
  caret_ = anchor_ = start + clean.size();
  return true;
}

bool TextEditor::EraseSelection() {
  if (!has_selection()) return false;
  const std::size_t start = selection_start();
  text_.erase(start, selection_end() - start);
  caret_ = anchor_ = start;
  return true;
}

bool TextEditor::Backspace() {
  if (EraseSelection()) return true;
  if (caret_ == 0) return false;
  std::size_t from = caret_ - 1;
  // When the caret follows a pair, both of its units go together.
  if (from > 0 && IsLow(text_[from]) && IsHigh(text_[from - 1])) --from;
  text_.erase(from, caret_ - from);
  caret_ = anchor_ = from;
  return true;
}

bool TextEditor::Delete() {
  if (EraseSelection()) return true;
  if (caret_ >= text_.size()) return false;
  std::size_t to = caret_ + 1;
  if (to < text_.size() && IsLow(text_[to]) && IsHigh(text_[caret_])) ++to;
  // Without a selection the anchor already equals the caret, and the caret stays where it is.
  text_.erase(caret_, to - caret_);
  return true;
}

void TextEditor::MoveTo(std::size_t position, bool extend) {
  caret_ = Clamp(position);
  if (!extend) anchor_ = caret_;
}

void TextEditor::MoveLeft(bool extend) {
  // Without Shift, Left collapses a selection to its start instead of moving.
  if (has_selection() && !extend) {
    caret_ = anchor_ = selection_start();
    return;
  }
  // A step that lands inside a pair is pulled back to the pair's start by Clamp.
  if (caret_ > 0) MoveTo(caret_ - 1, extend);
}

void TextEditor::MoveRight(bool extend) {
  if (has_selection() && !extend) {
    caret_ = anchor_ = selection_end();
    return;
  }
  if (caret_ >= text_.size()) return;
  std::size_t p = caret_ + 1;
  // Steps past the low half, so a pair is crossed in one move.
  if (p < text_.size() && IsLow(text_[p])) ++p;
  MoveTo(p, extend);
}

void TextEditor::MoveWordLeft(bool extend) {
  // Skips the gap before the caret, then the word, ending at that word's start.
  std::size_t p = caret_;
  while (p > 0 && !IsWordChar(text_[p - 1])) --p;
  while (p > 0 && IsWordChar(text_[p - 1])) --p;
  MoveTo(p, extend);
}

void TextEditor::MoveWordRight(bool extend) {
  // Skips the rest of the current word, then the gap, ending at the next word's start.
  std::size_t p = caret_;
  while (p < text_.size() && IsWordChar(text_[p])) ++p;
  while (p < text_.size() && !IsWordChar(text_[p])) ++p;
  MoveTo(p, extend);
}

void TextEditor::SelectAll() {
  anchor_ = 0;
  caret_ = text_.size();
}

void TextEditor::SelectWordAt(std::size_t position) {
  // Example: in "ab  cd", position 2 is a blank, so positions 2 to 4 are selected.
  std::size_t at = std::min(position, text_.size());
  if (at == text_.size() || text_[at] == L'\n') {
    // On an empty line only the caret moves and nothing is selected.
    if (at == 0 || text_[at - 1] == L'\n') return MoveTo(at, false);  // an empty line
    --at;
  }
  const CharClass kind = ClassOf(text_[at]);
  std::size_t begin = at, end = at + 1;
  while (begin > 0 && ClassOf(text_[begin - 1]) == kind) --begin;
  while (end < text_.size() && ClassOf(text_[end]) == kind) ++end;
  anchor_ = begin;
  caret_ = end;
}

}  // namespace kelvaro::widgets
