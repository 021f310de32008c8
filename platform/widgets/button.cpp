/*
 * Sizes and draws the press wrapper and the labelled button. Their setters skip unchanged values
 * and ask for a repaint, or for a new layout when the size can change.
 */
#include "widgets/button.h"

#include "core/encoding.h"
#include "widgets/static_widgets.h"

namespace kelvaro::widgets {

// ---- Pressable

Pressable::Pressable(WidgetPtr child, std::function<void()> on_tap) : on_tap_(std::move(on_tap)) {
  AddChild(std::move(child));
}

void Pressable::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  MarkNeedsPaint();
}

Size Pressable::Measure(const Constraints& c, Resources& resources) {
  return children().empty() ? Size{} : children()[0]->Layout(c, resources);
}

void Pressable::Arrange(const Rect& bounds) {
  Widget::Arrange(bounds);
  if (!children().empty()) children()[0]->Arrange(bounds);
}

void Pressable::Paint(Canvas& canvas) {
  // Drawn only when hovered and enabled and the colour's top byte is non-zero, so a colour whose
  // top byte is zero shows nothing.
  if (hovered_ && enabled_ && (hover_background_ >> 24)) canvas.FillRoundRect(bounds_, hover_radius_, hover_background_);
  PaintChildren(canvas);
}

// ---- Button

Button::Button(const std::string& label, std::function<void()> on_press, ButtonKind kind)
    : label_(kelvaro::Utf8ToWide(label)), on_press_(std::move(on_press)), kind_(kind), color_(colors::kAccent) {}

void Button::SetLabel(const std::string& label) {
  std::wstring wide = kelvaro::Utf8ToWide(label);
  if (wide == label_) return;
  label_ = std::move(wide);
  // The width that Measure stores depends on the label, so a new label needs a layout, not only a
  // paint.
  MarkNeedsLayout();
}

void Button::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  MarkNeedsPaint();
}

void Button::SetBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  // Busy changes only the drawing: Measure ignores it, so the size stays the same and the spinner
  // takes the label's place.
  MarkNeedsPaint();
}

Size Button::Measure(const Constraints& c, Resources& resources) {
  const TextStyle style = styles::Label();
  label_width_ = MeasureSpan(resources, label_, 0, label_.size(), style);
  float width = label_width_ + (has_icon_ ? icon_size_ + 8 : 0);
  const float pad = kind_ == ButtonKind::kText ? 8 : 20;
  // For example, a filled button with a 60-wide label and a 16 icon is 60 + 16 + 8 + 2 × 20 = 124
  // wide and 40 high, and as a text button it is 100 by 32; it is never wider than the constraint.
  return {std::min(c.max_width, width + 2 * pad), kind_ == ButtonKind::kText ? 32.0f : 40.0f};
}

void Button::Paint(Canvas& canvas) {
  const bool live = enabled();
  Color fg = color_;
  if (kind_ == ButtonKind::kFilled) {
    Color bg = live ? (hovered_ ? Shade(color_, -0.15f) : color_) : colors::kDisabled;
    // This overrides even the disabled grey, since live is false while busy, so a busy filled
    // button keeps its own colour.
    if (busy_) bg = Shade(color_, 0.35f);
    canvas.FillRoundRect(bounds_, 8, bg);
    fg = colors::kWhite;
  } else {
    if (hovered_ && live) canvas.FillRoundRect(bounds_, 8, Shade(color_, 0.88f));
    if (kind_ == ButtonKind::kOutlined) canvas.StrokeRoundRect(bounds_, 8, live ? color_ : colors::kDisabled, 1);
    if (!live && !busy_) fg = colors::kPlaceholder;
  }
  if (busy_) {
    const float s = 18;
    PaintSpinner(canvas, {bounds_.x + (bounds_.width - s) / 2, bounds_.y + (bounds_.height - s) / 2, s, s}, fg);
    return;
  }
  const TextStyle style = styles::Label().WithColor(fg);
  const float content = label_width_ + (has_icon_ ? icon_size_ + 8 : 0);
  // Centres icon and label together using the width cached by Measure: with bounds 124 wide and 84
  // of content, the content starts 20 in.
  float x = bounds_.x + (bounds_.width - content) / 2;
  if (has_icon_) {
    DrawIcon(canvas, icon_, {x, bounds_.y + (bounds_.height - icon_size_) / 2, icon_size_, icon_size_}, fg);
    x += icon_size_ + 8;
  }
  const float line = style.size * style.line_height;
  canvas.DrawLine(label_, 0, label_.size(), style, {x, bounds_.y + (bounds_.height - line) / 2});
}

}  // namespace kelvaro::widgets
