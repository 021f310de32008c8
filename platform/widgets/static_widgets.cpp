/*
 * Text converts its UTF-8 to wide text, lays it out in Measure and paints that stored layout, so
 * Paint relies on a Measure since the last change. Image falls back to an icon in the inactive
 * colour when the asset cannot be drawn. The spinner takes its angle from the steady clock and
 * keeps the surface animating.
 */
#include "widgets/static_widgets.h"

#include <windows.h>

#include <chrono>

#include "core/encoding.h"

namespace kelvaro::widgets {

// ---- Text

Text::Text(const std::string& text, TextStyle style, TextAlign align)
    : text_(kelvaro::Utf8ToWide(text)), style_(style), align_(align) {}

void Text::SetText(const std::string& text) {
  std::wstring wide = kelvaro::Utf8ToWide(text);
  // An unchanged text skips the relayout.
  if (wide == text_) return;
  text_ = std::move(wide);
  MarkNeedsLayout();
}

void Text::SetStyle(const TextStyle& style) {
  style_ = style;
  MarkNeedsLayout();
}

Size Text::Measure(const Constraints& c, Resources& resources) {
  layout_ = LayoutText(resources, text_, style_, c.max_width);
  return {std::min(layout_.width, c.max_width), layout_.height()};
}

void Text::Paint(Canvas& canvas) { canvas.DrawText(text_, layout_, style_, bounds_, align_); }

// ---- Image

void Image::Paint(Canvas& canvas) {
  if (!canvas.DrawAssetImage(path_, bounds_)) DrawIcon(canvas, fallback_, bounds_, colors::kInactive);
}

// ---- Spinner

void PaintSpinner(Canvas& canvas, const Rect& box, Color color) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  // One turn per second: 250 ms past a whole second, the arc starts at 90 degrees.
  const float angle = static_cast<float>(ms % 1000) * 0.36f;
  const float w = std::max(2.0f, box.width / 8);
  Gdiplus::Pen pen(Gdiplus::Color(color), w);
  pen.SetStartCap(Gdiplus::LineCapRound);
  pen.SetEndCap(Gdiplus::LineCapRound);
  // The arc is inset by half the pen's width so the stroke stays inside the box.
  canvas.graphics().DrawArc(&pen, box.x + w / 2, box.y + w / 2, box.width - w, box.height - w, angle, 270);
  // Marks the canvas as animating, so the surface keeps its repeating frame timer running.
  canvas.NoteAnimation();
}

void Spinner::Paint(Canvas& canvas) { PaintSpinner(canvas, bounds_, color_); }

}  // namespace kelvaro::widgets
