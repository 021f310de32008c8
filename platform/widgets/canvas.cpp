#include "widgets/canvas.h"

#include <algorithm>

namespace kelvaro::widgets {

void AddRoundRect(Gdiplus::GraphicsPath& path, const Rect& r, float radius) {
  const float d = std::min({radius * 2, r.width, r.height});
  if (d <= 0.5f) {
    path.AddRectangle(Gdiplus::RectF(r.x, r.y, r.width, r.height));
    return;
  }
  path.AddArc(r.x, r.y, d, d, 180, 90);
  path.AddArc(r.right() - d, r.y, d, d, 270, 90);
  path.AddArc(r.right() - d, r.bottom() - d, d, d, 0, 90);
  path.AddArc(r.x, r.bottom() - d, d, d, 90, 90);
  path.CloseFigure();
}

void Canvas::FillRect(const Rect& r, Color color) {
  Gdiplus::SolidBrush brush{Gdiplus::Color(color)};
  graphics_.FillRectangle(&brush, r.x, r.y, r.width, r.height);
}

void Canvas::FillRoundRect(const Rect& r, float radius, Color color) {
  Gdiplus::GraphicsPath path;
  AddRoundRect(path, r, radius);
  Gdiplus::SolidBrush brush{Gdiplus::Color(color)};
  graphics_.FillPath(&brush, &path);
}

void Canvas::StrokeRoundRect(const Rect& r, float radius, Color color, float width) {
  // Inset by half the pen so the line stays inside the box.
  const Rect inner{r.x + width / 2, r.y + width / 2, r.width - width, r.height - width};
  Gdiplus::GraphicsPath path;
  AddRoundRect(path, inner, std::max(0.0f, radius - width / 2));
  Gdiplus::Pen pen(Gdiplus::Color(color), width);
  graphics_.DrawPath(&pen, &path);
}

void Canvas::FillCircle(Point c, float radius, Color color) {
  Gdiplus::SolidBrush brush{Gdiplus::Color(color)};
  graphics_.FillEllipse(&brush, c.x - radius, c.y - radius, radius * 2, radius * 2);
}

void Canvas::StrokeCircle(Point c, float radius, Color color, float width) {
  Gdiplus::Pen pen(Gdiplus::Color(color), width);
  graphics_.DrawEllipse(&pen, c.x - radius, c.y - radius, radius * 2, radius * 2);
}

void Canvas::Line(Point a, Point b, Color color, float width) {
  Gdiplus::Pen pen(Gdiplus::Color(color), width);
  pen.SetStartCap(Gdiplus::LineCapRound);
  pen.SetEndCap(Gdiplus::LineCapRound);
  graphics_.DrawLine(&pen, a.x, a.y, b.x, b.y);
}

void Canvas::Shadow(const Rect& r, float radius) {
  // A few widening translucent rings: cheap, and soft enough at these sizes.
  for (int i = 3; i >= 1; --i) {
    const float grow = static_cast<float>(i) * 1.5f;
    FillRoundRect({r.x - grow, r.y - grow + 2, r.width + 2 * grow, r.height + 2 * grow}, radius + grow,
                  static_cast<Color>(0x0A) << 24);
  }
}

void Canvas::DrawText(const std::wstring& text, const TextLayout& layout, const TextStyle& style, const Rect& box,
                      TextAlign align) {
  float y = box.y;
  for (const auto& line : layout.lines) {
    float x = box.x;
    if (align == TextAlign::kCenter) x += (box.width - line.width) / 2;
    if (align == TextAlign::kEnd) x += box.width - line.width;
    DrawSpan(graphics_, resources_, text, line.begin, line.end, style, {x, y});
    y += layout.line_height;
  }
}

void Canvas::DrawImage(Gdiplus::Bitmap& image, const Rect& r) {
  graphics_.DrawImage(&image, Gdiplus::RectF(r.x, r.y, r.width, r.height));
}

void Canvas::PushClip(const Rect& r) {
  clips_.push_back(graphics_.Save());
  graphics_.IntersectClip(Gdiplus::RectF(r.x, r.y, r.width, r.height));
}

void Canvas::PopClip() {
  if (clips_.empty()) return;
  graphics_.Restore(clips_.back());
  clips_.pop_back();
}

}  // namespace kelvaro::widgets
