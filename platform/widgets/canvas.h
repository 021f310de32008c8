#pragma once
// Drawing in logical pixels on a frame: a GDI+ context over the frame's pixels whose transform
// carries the frame's scale, so widgets never see physical pixels.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "widgets/geometry.h"
#include "widgets/resources.h"
#include "widgets/text_layout.h"
#include "widgets/theme.h"

namespace kelvaro::widgets {

enum class TextAlign { kStart, kCenter, kEnd };

class Widget;

// The frame's pixels: 32-bit premultiplied BGRA, top-down, stride in pixels.
struct PixelTarget {
  std::uint32_t* pixels = nullptr;
  int width = 0, height = 0, stride = 0;
  float scale = 1;
};

// Rectangles, rounded rectangles and circles are filled here directly in the pixels, with
// anti-aliased edges: GDI+ fills large areas pixel by pixel in software under Wine, several
// times slower than this. Text, lines, arcs and paths go through GDI+.
class Canvas {
 public:
  Canvas(Gdiplus::Graphics& graphics, Resources& resources, PixelTarget target);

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
  // One line, text[begin, end), its top-left at origin.
  void DrawLine(const std::wstring& text, std::size_t begin, std::size_t end, const TextStyle& style, Point origin);
  // A picture of the assets fitted into r (its proportions kept); false when it is missing.
  bool DrawAssetImage(const std::string& asset_path, const Rect& r);
  void Clear(Color color);

  // Blends a sprite with its top-left at physical pixel (left, top).
  void BlitSprite(const Sprite& sprite, int left, int top);
  // Draws with draw once into a sprite of logical size (w, h), remembered under key (which
  // must name everything the drawing depends on), then blends it at the logical top-left.
  void DrawCached(const std::wstring& key, Point top_left, Size size,
                  const std::function<void(Canvas&, Point origin)>& draw);
  const PixelTarget& target() const { return target_; }

  // Clip to r until the matching PopClip.
  void PushClip(const Rect& r);
  void PopClip();

  // Something on the frame moves by itself (a progress indicator): the surface keeps drawing.
  void NoteAnimation() { animating_ = true; }
  bool animating() const { return animating_; }

  // The widget whose focus ring this frame shows (the focused one while the keyboard's focus is
  // visible), drawn by the kit right after the widget itself.
  void SetRingWidget(const Widget* widget) { ring_widget_ = widget; }
  const Widget* ring_widget() const { return ring_widget_; }

 private:
  struct Box {
    int x0, y0, x1, y1;
  };
  // Coverage of a rounded rectangle (physical pixels), minus an inner one for outlines.
  void BlendRoundRect(float x0, float y0, float x1, float y1, float radius, Color color, float outline);
  void BlendSpan(std::uint32_t* row, int from, int to, std::uint32_t premultiplied, std::uint32_t alpha);
  Box clip() const { return clip_boxes_.empty() ? Box{0, 0, target_.width, target_.height} : clip_boxes_.back(); }

  Gdiplus::Graphics& graphics_;
  Resources& resources_;
  PixelTarget target_;
  std::vector<Gdiplus::GraphicsState> clips_;
  std::vector<Box> clip_boxes_;
  bool animating_ = false;
  const Widget* ring_widget_ = nullptr;
};

// A rounded rectangle's outline as a path.
void AddRoundRect(Gdiplus::GraphicsPath& path, const Rect& r, float radius);

}  // namespace kelvaro::widgets
