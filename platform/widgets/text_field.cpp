/*
 * Connects a TextEditor to drawing, the pointer, the keyboard and the clipboard, converting
 * between the UTF-8 of callers and the editor's UTF-16. Measure keeps the Resources used for text;
 * until it has run, layout, hit testing and caret scrolling do nothing or give 0. Arrange and each
 * text change rebuild layout_, which wraps at the inner width only when multi-line, and then
 * KeepCaretVisible moves the scroll offsets. Each input handler acts on the editor, then compares
 * before and after: a new text goes through Changed, which relayouts, repaints and notifies, while
 * a caret move only scrolls and repaints.
 */
#include "widgets/text_field.h"

#include <windows.h>

#include <algorithm>
#include <cmath>

#include "core/encoding.h"
#include "widgets/surface.h"

namespace kelvaro::widgets {

// A single-line field always shows one line, and a multi-line one at least one.
TextField::TextField(std::string placeholder, bool multi_line, int visible_lines)
    : editor_(multi_line), placeholder_(kelvaro::Utf8ToWide(placeholder)), multi_line_(multi_line),
      visible_lines_(std::max(1, multi_line ? visible_lines : 1)) {}

std::string TextField::text() const { return kelvaro::WideToUtf8(editor_.text()); }

// The owner is notified only when the text really differs.
void TextField::SetText(const std::string& text) {
  const std::wstring before = editor_.text();
  editor_.SetText(kelvaro::Utf8ToWide(text));
  if (editor_.text() != before) Changed();
}

// The limit applies only to later edits; the current text is not cut.
void TextField::SetMaxLength(std::size_t max_length, TextEditor::LengthOf length_of) {
  editor_.SetMaxLength(max_length, std::move(length_of));
}

void TextField::SetPlaceholder(const std::string& placeholder) {
  placeholder_ = kelvaro::Utf8ToWide(placeholder);
  MarkNeedsPaint();
}

void TextField::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  MarkNeedsPaint();
}

// Example: a 20-high line and 3 visible lines give 3 × 20 + 2 × 10 = 80 in height.
Size TextField::Measure(const Constraints& c, Resources& resources) {
  resources_ = &resources;
  const float width = std::isfinite(c.max_width) ? c.max_width : 280;
  const float line = style_.size * style_.line_height;
  return {width, line * static_cast<float>(visible_lines_) + 2 * kPadding};
}

void TextField::Arrange(const Rect& bounds) {
  Widget::Arrange(bounds);
  Relayout();
}

Rect TextField::Inner() const {
  return {bounds_.x + kPadding, bounds_.y + kPadding, std::max(0.0f, bounds_.width - 2 * kPadding),
          std::max(0.0f, bounds_.height - 2 * kPadding)};
}

void TextField::Relayout() {
  // Before the first Measure no layout can be built.
  if (!resources_) return;
  layout_ = LayoutText(*resources_, editor_.text(), style_, multi_line_ ? Inner().width : kUnbounded);
  KeepCaretVisible();
}

std::size_t TextField::LineOf(std::size_t position) const {
  for (std::size_t i = 0; i < layout_.lines.size(); ++i) {
    const auto& l = layout_.lines[i];
    const bool last = i + 1 == layout_.lines.size();
    // A position where a wrapped line ends belongs to the next line, as the caret shows it.
    if (position >= l.begin && (position < l.end || last || (position == l.end && layout_.lines[i + 1].begin > l.end)))
      return i;
  }
  return layout_.lines.empty() ? 0 : layout_.lines.size() - 1;
}

void TextField::KeepCaretVisible() {
  if (!resources_ || layout_.lines.empty()) return;
  const Rect inner = Inner();
  const auto& line = layout_.lines[LineOf(editor_.caret())];
  const float x = MeasureSpan(*resources_, editor_.text(), line.begin, editor_.caret(), style_);
  // A multi-line field scrolls only vertically and a single-line field only horizontally.
  if (multi_line_) {
    const float top = static_cast<float>(LineOf(editor_.caret())) * layout_.line_height;
    if (top < scroll_y_) scroll_y_ = top;
    if (top + layout_.line_height > scroll_y_ + inner.height) scroll_y_ = top + layout_.line_height - inner.height;
    // The scroll is clamped to the content, so a short text never stays scrolled.
    scroll_y_ = std::clamp(scroll_y_, 0.0f, std::max(0.0f, layout_.height() - inner.height));
  } else {
    if (x < scroll_x_) scroll_x_ = x;
    // The 2 units of room keep the caret, 1.5 wide, inside the inner area at the right edge.
    if (x > scroll_x_ + inner.width - 2) scroll_x_ = x - inner.width + 2;
    scroll_x_ = std::clamp(scroll_x_, 0.0f, std::max(0.0f, layout_.width - inner.width + 2));
  }
}

const TextLine& TextField::LineAt(Point p) const {
  const float y = p.y - Inner().y + scroll_y_;
  // Points above or below the text pick the first or the last line.
  const auto index = static_cast<std::ptrdiff_t>(std::floor(y / layout_.line_height));
  return layout_.lines[std::clamp<std::ptrdiff_t>(index, 0, static_cast<std::ptrdiff_t>(layout_.lines.size()) - 1)];
}

std::size_t TextField::IndexAt(Point p) {
  if (!resources_ || layout_.lines.empty()) return 0;
  return IndexAtX(*resources_, editor_.text(), LineAt(p), style_, p.x - Inner().x + scroll_x_);
}

std::size_t TextField::CharacterAt(Point p) {
  if (!resources_ || layout_.lines.empty()) return 0;
  const TextLine& line = LineAt(p);
  const std::size_t nearest = IndexAt(p);
  // The nearest caret place is right of the pointer when it is over a character's right half.
  const float x = p.x - Inner().x + scroll_x_;
  if (nearest > line.begin && x < MeasureSpan(*resources_, editor_.text(), line.begin, nearest, style_)) return nearest - 1;
  return nearest;
}

void TextField::Changed() {
  // The layout is rebuilt before on_changed_ runs, so a callback sees current state.
  Relayout();
  MarkNeedsPaint();
  if (on_changed_) on_changed_(text());
}

void TextField::Paint(Canvas& canvas) {
  const bool focused = IsFocused();
  canvas.FillRoundRect(bounds_, 6, enabled_ ? colors::kWhite : 0xFFF3F5F7);
  canvas.StrokeRoundRect(bounds_, 6, focused ? colors::kAccent : colors::kFieldBorder, focused ? 2.0f : 1.0f);
  const Rect inner = Inner();
  // The clip is widened by 2 on each side so a caret at either edge is still drawn.
  canvas.PushClip({inner.x - 2, inner.y, inner.width + 4, inner.height});
  const std::wstring& text = editor_.text();
  const float ox = inner.x - scroll_x_, oy = inner.y - scroll_y_;
  if (text.empty()) {
    if (!placeholder_.empty()) {
      const TextStyle hint = style_.WithColor(colors::kPlaceholder);
      canvas.DrawText(placeholder_, LayoutText(canvas.resources(), placeholder_, hint, multi_line_ ? inner.width : kUnbounded),
                      hint, inner);
    }
  } else {
    if (editor_.has_selection()) {
      const std::size_t s = editor_.selection_start(), e = editor_.selection_end();
      for (std::size_t i = 0; i < layout_.lines.size(); ++i) {
        const auto& l = layout_.lines[i];
        const std::size_t a = std::max(s, l.begin), b = std::min(e, l.end);
        // A line with no overlap is skipped. An empty overlap is drawn only when the selection
        // runs past the line's end, so a selected empty line shows its line end.
        if (a > b || (a == b && !(e > l.end))) continue;
        const float x1 = MeasureSpan(canvas.resources(), text, l.begin, a, style_);
        float x2 = MeasureSpan(canvas.resources(), text, l.begin, b, style_);
        // The last line has no line end to mark.
        if (e > l.end && i + 1 < layout_.lines.size()) x2 += 4;  // the selected line end
        canvas.FillRect({ox + x1, oy + static_cast<float>(i) * layout_.line_height, x2 - x1, layout_.line_height},
                        colors::kSelection);
      }
    }
    // The width grows by scroll_x_ so text scrolled out on the left still reaches the right edge.
    canvas.DrawText(text, layout_, style_, {ox, oy, inner.width + scroll_x_, layout_.height()});
  }
  if (focused && !layout_.lines.empty()) {
    const std::size_t li = LineOf(editor_.caret());
    const auto& line = layout_.lines[li];
    const float x = ox + MeasureSpan(canvas.resources(), text, line.begin, editor_.caret(), style_);
    const float y = oy + static_cast<float>(li) * layout_.line_height;
    canvas.FillRect({x, y + 2, 1.5f, layout_.line_height - 4}, colors::kText);
  }
  canvas.PopClip();
}

void TextField::OnPointerDown(const PointerEvent& e) {
  if (!enabled_ || e.button != 1) return;
  // A double click selects a word and ends the drag; a single click places the caret and starts a
  // drag selection from it.
  if (e.clicks == 2) {
    editor_.SelectWordAt(CharacterAt(e.position));
    dragging_ = false;  // the word stays selected, whatever the pointer does before it is let go
  } else {
    editor_.MoveTo(IndexAt(e.position), false);
    dragging_ = true;
  }
  KeepCaretVisible();
  MarkNeedsPaint();
}

void TextField::OnPointerMove(const PointerEvent& e) {
  if (!dragging_) return;
  const std::size_t caret = editor_.caret();
  // The anchor stays where the pointer went down, so the drag extends the selection.
  editor_.MoveTo(IndexAt(e.position), true);
  if (editor_.caret() != caret) {
    KeepCaretVisible();
    MarkNeedsPaint();
  }
}

bool TextField::OnWheel(float notches) {
  if (!multi_line_) return false;
  const float max = std::max(0.0f, layout_.height() - Inner().height);
  // Each notch scrolls three lines. The result is false for single-line fields or at an edge,
  // meaning the wheel was not used here.
  const float next = std::clamp(scroll_y_ - notches * layout_.line_height * 3, 0.0f, max);
  if (next == scroll_y_) return false;
  scroll_y_ = next;
  MarkNeedsPaint();
  return true;
}

void TextField::MoveVertically(int lines, bool extend) {
  if (!resources_ || layout_.lines.empty()) return;
  const std::size_t li = LineOf(editor_.caret());
  const auto target = static_cast<std::ptrdiff_t>(li) + lines;
  // Moving past the first or last line goes to the start or end of the whole text.
  if (target < 0) return editor_.MoveTo(0, extend);
  if (target >= static_cast<std::ptrdiff_t>(layout_.lines.size())) return editor_.MoveTo(editor_.text().size(), extend);
  const auto& from = layout_.lines[li];
  // The caret's horizontal position is kept, and the nearest place on the target line is chosen.
  const float x = MeasureSpan(*resources_, editor_.text(), from.begin, editor_.caret(), style_);
  editor_.MoveTo(IndexAtX(*resources_, editor_.text(), layout_.lines[target], style_, x), extend);
}

bool TextField::OnKeyDown(std::uint32_t key, Modifiers m) {
  // Alt with a key is the window's (Alt+Space) or nothing of the field's; AltGr's own keys come
  // as characters, and with it Ctrl does not count (command()).
  if (!enabled_ || m.alt) return false;
  // The text, caret and anchor are recorded so that one comparison after the switch decides
  // between notifying and only repainting.
  const std::wstring before = editor_.text();
  const std::size_t caret = editor_.caret(), anchor = editor_.anchor();
  Surface* s = surface();
  bool handled = true;
  switch (key) {
    case VK_LEFT: m.control ? editor_.MoveWordLeft(m.shift) : editor_.MoveLeft(m.shift); break;
    case VK_RIGHT: m.control ? editor_.MoveWordRight(m.shift) : editor_.MoveRight(m.shift); break;
    case VK_UP: MoveVertically(-1, m.shift); break;
    case VK_DOWN: MoveVertically(1, m.shift); break;
    case VK_HOME:
      editor_.MoveTo(m.control || layout_.lines.empty() ? 0 : layout_.lines[LineOf(caret)].begin, m.shift);
      break;
    case VK_END:
      editor_.MoveTo(m.control || layout_.lines.empty() ? before.size() : layout_.lines[LineOf(caret)].end, m.shift);
      break;
    case VK_BACK: editor_.Backspace(); break;
    case VK_DELETE: editor_.Delete(); break;
    case VK_RETURN:
      // Enter on a single line is left unhandled.
      if (!multi_line_) return false;
      editor_.Insert(L"\n");
      break;
    default:
      handled = false;
      // Only Ctrl shortcuts are handled here, and only as command() defines them.
      if (!m.command()) break;
      handled = true;
      if (key == 'A') {
        editor_.SelectAll();
      } else if ((key == 'C' || key == 'X') && editor_.has_selection() && s) {
        // Cut erases the selection only after the clipboard write succeeds; Insert with an empty
        // string removes it.
        if (s->host().WriteClipboardText(editor_.SelectedText()) && key == 'X') editor_.Insert(L"");
      } else if (key == 'V' && s) {
        // Pasted text goes through Insert, so it is cleaned and limited like typed text.
        if (auto pasted = s->host().ReadClipboardText()) editor_.Insert(*pasted);
      } else {
        handled = false;
      }
  }
  if (editor_.text() != before) {
    Changed();
  } else if (editor_.caret() != caret || editor_.anchor() != anchor) {
    KeepCaretVisible();
    MarkNeedsPaint();
  }
  return handled;
}

void TextField::OnCharacter(wchar_t c) {
  // Control characters arrive as keys (Enter, Backspace, Ctrl+letters) and are handled there.
  if (!enabled_ || c < 0x20 || c == 0x7F) return;
  // The change is reported only when the character fitted within the limit.
  if (editor_.Insert(std::wstring(1, c))) Changed();
}

}  // namespace kelvaro::widgets
