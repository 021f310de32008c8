#pragma once
// A field a person types into: one line, or several (Enter starts a new line) with a number of
// visible lines and its own scrolling. Caret keys (arrows, Home, End, Ctrl for words, Shift to
// select), a drag, a double click (the word under the pointer) or Ctrl+A select; Backspace and
// Delete delete; Ctrl+C, Ctrl+X and Ctrl+V use the clipboard through the surface's host. The
// shortcuts take Ctrl alone: AltGr (and Ctrl with Alt, which Windows types with as AltGr) types
// the layout's character, which comes as a character; with Alt the field takes no key at all. The
// hint shows while the field is empty; the field shows its focus by its border and caret.

#include <functional>
#include <string>

#include "widgets/text_editor.h"
#include "widgets/widget.h"

namespace kelvaro::widgets {

class TextField : public Widget {
 public:
  explicit TextField(std::string placeholder = {}, bool multi_line = false, int visible_lines = 1);

  // UTF-8 text of the field.
  std::string text() const;
  void SetText(const std::string& text);
  // 0: no limit. length_of counts the text as the screen needs it counted (UTF-16 units if
  // not given); typing and pasting stop at the limit.
  void SetMaxLength(std::size_t max_length, TextEditor::LengthOf length_of = nullptr);
  void SetPlaceholder(const std::string& placeholder);
  // Told after every change of the text.
  void SetOnChanged(std::function<void(const std::string&)> on_changed) { on_changed_ = std::move(on_changed); }
  void SetEnabled(bool enabled);
  const TextEditor& editor() const { return editor_; }

  Size Measure(const Constraints& c, Resources& resources) override;
  void Arrange(const Rect& bounds) override;
  void Paint(Canvas& canvas) override;
  bool accepts_pointer() const override { return true; }
  Cursor cursor() const override { return Cursor::kText; }
  void OnPointerDown(const PointerEvent& e) override;
  void OnPointerMove(const PointerEvent& e) override;
  void OnPointerUp(const PointerEvent&, bool) override { dragging_ = false; }
  bool OnWheel(float notches) override;
  bool focusable() const override { return enabled_; }
  std::optional<FocusRingShape> focus_ring() const override { return std::nullopt; }
  bool OnKeyDown(std::uint32_t key, Modifiers modifiers) override;
  void OnCharacter(wchar_t c) override;

 private:
  static constexpr float kPadding = 10;
  Rect Inner() const;
  void Relayout();
  std::size_t LineOf(std::size_t position) const;
  const TextLine& LineAt(Point p) const;
  // The caret place nearest to p, and the character under it.
  std::size_t IndexAt(Point p);
  std::size_t CharacterAt(Point p);
  void KeepCaretVisible();
  void Changed();
  void MoveVertically(int lines, bool extend);

  TextEditor editor_;
  std::wstring placeholder_;
  bool multi_line_;
  int visible_lines_;
  bool enabled_ = true, dragging_ = false;
  TextStyle style_ = styles::Body();
  TextLayout layout_;
  Resources* resources_ = nullptr;  // of the last layout, for caret and hit positions
  float scroll_x_ = 0, scroll_y_ = 0;
  std::function<void(const std::string&)> on_changed_;
};

}  // namespace kelvaro::widgets
