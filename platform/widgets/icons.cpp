/*
 * Draws the kit's line icons into the largest square that fits centred in the given box, every
 * point given as a fraction of that square through P. DrawIcon names each drawing by kind, size
 * and colour and hands it to the canvas's cache, passing DrawIconNow as the painter with the
 * cache's own canvas and origin.
 */
#include "widgets/icons.h"

#include <cmath>

namespace kelvaro::widgets {

namespace {

void DrawIconNow(Canvas& canvas, IconKind kind, const Rect& box, Color color) {
  // The icon keeps its square shape: a 24 by 16 box gives s = 16 and an x four pixels in from the
  // box's left.
  const float s = std::min(box.width, box.height);
  const float x = box.x + (box.width - s) / 2, y = box.y + (box.height - s) / 2;
  auto P = [&](float u, float v) { return Point{x + u * s, y + v * s}; };  // in units of the box
  // The stroke grows with the icon but stays at least 1.5: at s = 16 it is 1.6, at s = 12 the
  // tenth would be 1.2, so 1.5.
  const float stroke = std::max(1.5f, s * 0.1f);
  const Point c = P(0.5f, 0.5f);
  switch (kind) {
    case IconKind::kPlus:
      canvas.Line(P(0.5f, 0.2f), P(0.5f, 0.8f), color, stroke);
      canvas.Line(P(0.2f, 0.5f), P(0.8f, 0.5f), color, stroke);
      break;
    case IconKind::kBack:
      canvas.Line(P(0.2f, 0.5f), P(0.82f, 0.5f), color, stroke);
      canvas.Line(P(0.2f, 0.5f), P(0.45f, 0.25f), color, stroke);
      canvas.Line(P(0.2f, 0.5f), P(0.45f, 0.75f), color, stroke);
      break;
    case IconKind::kChevronRight:
      canvas.Line(P(0.38f, 0.22f), P(0.66f, 0.5f), color, stroke);
      canvas.Line(P(0.66f, 0.5f), P(0.38f, 0.78f), color, stroke);
      break;
    case IconKind::kChevronDown:
      canvas.Line(P(0.25f, 0.38f), P(0.5f, 0.64f), color, stroke);
      canvas.Line(P(0.5f, 0.64f), P(0.75f, 0.38f), color, stroke);
      break;
    case IconKind::kGear: {
      for (int i = 0; i < 8; ++i) {
        // Eight teeth a quarter turn of pi apart, each a radial stroke from 0.28 to 0.44 of s out
        // from the centre, drawn thicker than the rings.
        const float a = static_cast<float>(i) * 3.14159265f / 4;
        canvas.Line({c.x + std::cos(a) * s * 0.28f, c.y + std::sin(a) * s * 0.28f},
                    {c.x + std::cos(a) * s * 0.44f, c.y + std::sin(a) * s * 0.44f}, color, stroke * 1.3f);
      }
      canvas.StrokeCircle(c, s * 0.27f, color, stroke);
      canvas.StrokeCircle(c, s * 0.09f, color, stroke * 0.8f);
      break;
    }
    case IconKind::kPower: {
      Gdiplus::Pen pen(Gdiplus::Color(color), stroke);
      pen.SetStartCap(Gdiplus::LineCapRound);
      pen.SetEndCap(Gdiplus::LineCapRound);
      // GDI+ angles run clockwise from the x axis with y pointing down, so starting at 300 and
      // sweeping 300 degrees ends at 240 and leaves a 60-degree gap centred straight up, where the
      // stem stands.
      canvas.graphics().DrawArc(&pen, x + s * 0.18f, y + s * 0.2f, s * 0.64f, s * 0.64f, 300, 300);
      canvas.Line(P(0.5f, 0.1f), P(0.5f, 0.48f), color, stroke);
      break;
    }
    case IconKind::kPerson:
      canvas.FillCircle(P(0.5f, 0.32f), s * 0.18f, color);
      {
        Gdiplus::SolidBrush brush{Gdiplus::Color(color)};
        // From 180 sweeping 180 degrees fills the upper half of this circle, a dome from 0.56 to
        // 0.9 of s that forms the shoulders under the head.
        canvas.graphics().FillPie(&brush, x + s * 0.16f, y + s * 0.56f, s * 0.68f, s * 0.68f, 180, 180);
      }
      break;
    case IconKind::kHelp:
    case IconKind::kCheck:
    case IconKind::kError:
    case IconKind::kInfo:
    case IconKind::kWarning: {
      // A filled disc (a triangle for the warning) with a white sign in it.
      if (kind == IconKind::kWarning) {
        Gdiplus::PointF tri[] = {{c.x, y + s * 0.08f}, {x + s * 0.96f, y + s * 0.9f}, {x + s * 0.04f, y + s * 0.9f}};
        Gdiplus::SolidBrush brush{Gdiplus::Color(color)};
        canvas.graphics().FillPolygon(&brush, tri, 3);
        canvas.Line(P(0.5f, 0.38f), P(0.5f, 0.62f), colors::kWhite, stroke);
        canvas.FillCircle(P(0.5f, 0.76f), stroke * 0.6f, colors::kWhite);
        break;
      }
      canvas.FillCircle(c, s * 0.46f, color);
      const Color w = colors::kWhite;
      if (kind == IconKind::kCheck) {
        canvas.Line(P(0.28f, 0.52f), P(0.44f, 0.68f), w, stroke);
        canvas.Line(P(0.44f, 0.68f), P(0.73f, 0.36f), w, stroke);
      } else if (kind == IconKind::kError) {
        canvas.Line(P(0.33f, 0.33f), P(0.67f, 0.67f), w, stroke);
        canvas.Line(P(0.67f, 0.33f), P(0.33f, 0.67f), w, stroke);
      } else if (kind == IconKind::kInfo) {
        canvas.FillCircle(P(0.5f, 0.3f), stroke * 0.6f, w);
        canvas.Line(P(0.5f, 0.45f), P(0.5f, 0.72f), w, stroke);
      } else {
        // Only kHelp reaches this branch: an arc from the left sweeping 225 degrees over the top,
        // then a short stroke and a dot, makes the question mark.
        Gdiplus::Pen pen(Gdiplus::Color(w), stroke);
        pen.SetStartCap(Gdiplus::LineCapRound);
        pen.SetEndCap(Gdiplus::LineCapRound);
        canvas.graphics().DrawArc(&pen, x + s * 0.36f, y + s * 0.2f, s * 0.28f, s * 0.28f, 180, 225);
        canvas.Line(P(0.55f, 0.46f), P(0.5f, 0.56f), w, stroke);
        canvas.FillCircle(P(0.5f, 0.74f), stroke * 0.6f, w);
      }
      break;
    }
  }
}

}  // namespace

void DrawIcon(Canvas& canvas, IconKind kind, const Rect& box, Color color) {
  // Width and height enter as truncated eighths of a pixel, so sizes less than an eighth apart can
  // share a drawing; the position stays out of the key.
  const std::wstring key = L"icon|" + std::to_wstring(static_cast<int>(kind)) + L'|' +
                           std::to_wstring(static_cast<int>(box.width * 8)) + L'|' +
                           std::to_wstring(static_cast<int>(box.height * 8)) + L'|' + std::to_wstring(color);
  // The painter draws at the origin the cache gives, not at the box's own x and y, which lets one
  // drawing serve the icon wherever it is placed.
  canvas.DrawCached(key, {box.x, box.y}, {box.width, box.height}, [&](Canvas& c, Point o) {
    DrawIconNow(c, kind, {o.x, o.y, box.width, box.height}, color);
  });
}

}  // namespace kelvaro::widgets
