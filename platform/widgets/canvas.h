#pragma once
// Drawing in logical pixels on a frame: a GDI+ context over the frame's pixels whose transform
// carries the frame's scale, so widgets never see physical pixels.

#include <string>
#include <vector>

#include "widgets/geometry.h"
#include "widgets/resources.h"
#include "widgets/text_layout.h"
#include "widgets/theme.h"

namespace kelvaro::widgets {

enum class TextAlign { kStart, kCenter, kEnd };

class Canvas {
 public:
  Canvas(Gdiplus::Graphics& graphics, Resources& resources) : graphics_(graphics), resources_(resources) {}

  Gdiplus::Graphics& graphics() { return graphics_; }
  Resources& resources() { return resources_; }

  void FillRect(const Rect& r, Color color);
  void FillRoundRect(const Rect& r, float radius, Color color);
  void StrokeRoundRect(const Rect& r, float radius, Color color, float width);
  void FillCircle(Point center, float radius, Color color);
  void StrokeCircle(Point center, float radius, Color color, float width);
  void Line(Point a, Point b, Color color, float width);
  // A soft shadow under a rounded rectangle (cards, dialogs, notices).
  void Shadow(const Rect& r, float radius);
  // Lines of a layout inside box, each aligned on its own.
  void DrawText(const std::wstring& text, const TextLayout& layout, const TextStyle& style, const Rect& box,
                TextAlign align = TextAlign::kStart);
  void DrawImage(Gdiplus::Bitmap& image, const Rect& r);

  // Clip to r until the matching PopClip.
  void PushClip(const Rect& r);
  void PopClip();

  // Something on the frame moves by itself (a progress indicator): the surface keeps drawing.
  void NoteAnimation() { animating_ = true; }
  bool animating() const { return animating_; }

 private:
  Gdiplus::Graphics& graphics_;
  Resources& resources_;
  std::vector<Gdiplus::GraphicsState> clips_;
  bool animating_ = false;
};

// A rounded rectangle's outline as a path.
void AddRoundRect(Gdiplus::GraphicsPath& path, const Rect& r, float radius);

}  // namespace kelvaro::widgets
