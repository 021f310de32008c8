#pragma once
// The editing state of a text field, free of drawing and of Windows: the text (UTF-16), the
// caret and the selection's anchor, and the length limit. Every edit keeps surrogate pairs
// whole and never lets the text grow past the limit.

#include <cstddef>
#include <functional>
#include <string>

namespace kelvaro::widgets {

class TextEditor {
 public:
  // How long a text counts as for the limit; by default its UTF-16 units.
  using LengthOf = std::function<std::size_t(const std::wstring&)>;

  explicit TextEditor(bool multi_line = false) : multi_line_(multi_line) {}

  const std::wstring& text() const { return text_; }
  std::size_t caret() const { return caret_; }
  std::size_t anchor() const { return anchor_; }
  bool has_selection() const { return caret_ != anchor_; }
  std::size_t selection_start() const { return caret_ < anchor_ ? caret_ : anchor_; }
  std::size_t selection_end() const { return caret_ < anchor_ ? anchor_ : caret_; }
  std::wstring SelectedText() const;

  // 0: no limit.
  void SetMaxLength(std::size_t max_length, LengthOf length_of = nullptr);
  // Replaces the whole text (cut to the limit), caret at its end.
  void SetText(std::wstring text);

  // Replaces the selection with typed or pasted text: line ends become "\n" (a blank on a
  // single line) and other control characters are dropped; only as much as the limit allows
  // goes in. False when nothing changed.
  bool Insert(std::wstring text);
  bool Backspace();
  bool Delete();
  // Moves the caret; extend keeps the anchor (shift held).
  void MoveTo(std::size_t position, bool extend);
  void MoveLeft(bool extend);
  void MoveRight(bool extend);
  void MoveWordLeft(bool extend);
  void MoveWordRight(bool extend);
  void SelectAll();
  // A double click on the character at `position`: selects the word it belongs to, or the run
  // of blanks or of other signs it is in. Past the end of a line (or of the text) the
  // character before counts; a line end is never selected.
  void SelectWordAt(std::size_t position);

 private:
  bool EraseSelection();
  std::size_t Length(const std::wstring& text) const;
  std::size_t Clamp(std::size_t position) const;

  bool multi_line_;
  std::wstring text_;
  std::size_t caret_ = 0, anchor_ = 0;
  std::size_t max_length_ = 0;
  LengthOf length_of_;
};

}  // namespace kelvaro::widgets
