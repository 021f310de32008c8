/*
 * Rasterises the kit's boxes straight into the frame's premultiplied pixels and sends text, lines
 * and pictures through GDI+ or cached sprites. Every rectangle, rounded rectangle and circle is
 * scaled into physical pixels and ends in BlendRoundRect, which takes each pixel's coverage from a
 * signed distance and blends with Over. Text lines go through DrawCached: each is drawn once into
 * a sprite kept in Resources under a key that includes the scale, then blitted at whole pixels.
 * PushClip and PopClip must come in pairs, since they keep GDI+'s clip and the pixel box used by
 * the direct paths in step.
 */
#include "widgets/canvas.h"

#include <algorithm>
#include <cmath>

namespace kelvaro::widgets {

// The corner diameter is capped by both sides, so too large a radius gives a pill or circle:
// radius 12 on a 40 by 20 box gives d = 20, half circles at both ends.
void AddRoundRect(Gdiplus::GraphicsPath& path, const Rect& r, float radius) {
  const float d = std::min({radius * 2, r.width, r.height});
  // Corners under half a pixel become a plain rectangle.
  if (d <= 0.5f) {
    path.AddRectangle(Gdiplus::RectF(r.x, r.y, r.width, r.height));
    return;
  }
  // The arcs go clockwise from the top-left (180°, 270°, 0°, 90°); the figure joins them with the
  // straight sides and CloseFigure closes the last back to the first.
  path.AddArc(r.x, r.y, d, d, 180, 90);
  path.AddArc(r.right() - d, r.y, d, d, 270, 90);
  path.AddArc(r.right() - d, r.bottom() - d, d, d, 0, 90);
  path.AddArc(r.x, r.bottom() - d, d, d, 90, 90);
  path.CloseFigure();
}

// Graphics and resources are held by reference and must outlive the canvas.
Canvas::Canvas(Gdiplus::Graphics& graphics, Resources& resources, PixelTarget target)
    : graphics_(graphics), resources_(resources), target_(target) {}

namespace {

// Scales all four channels by the colour's alpha times coverage, rounded to nearest: 0x80FF0000 at
// coverage 0.5 gives a ≈ 0.251, so alpha and red both become 64.
std::uint32_t Premultiply(Color c, float coverage) {
  const float a = static_cast<float>(c >> 24) / 255.0f * coverage;
  auto channel = [&](int shift) { return static_cast<std::uint32_t>(static_cast<float>((c >> shift) & 0xFF) * a + 0.5f); };
  return (static_cast<std::uint32_t>(a * 255.0f + 0.5f) << 24) | (channel(16) << 16) | (channel(8) << 8) | channel(0);
}

// Source over destination, both premultiplied.
inline std::uint32_t Over(std::uint32_t src, std::uint32_t dst) {
  // inv is how much of the destination shows through; an opaque source replaces it outright.
  const std::uint32_t inv = 255 - (src >> 24);
  if (inv == 0) return src;
  // Red and blue share one multiply in separate 16-bit lanes; adding 0x80 per lane rounds and >> 8
  // divides by 256. A destination channel of 200 under inv 191 gives (38200 + 128) >> 8 = 149.
  const std::uint32_t rb = ((dst & 0x00FF00FF) * inv + 0x00800080) >> 8 & 0x00FF00FF;
  // Alpha and green are shifted down into the same lanes, and the 0xFF00FF00 mask divides by 256
  // while leaving them back in place.
  const std::uint32_t ag = ((dst >> 8 & 0x00FF00FF) * inv + 0x00800080) & 0xFF00FF00;
  // No channel carries into the next: a premultiplied source channel never exceeds its alpha, and
  // the scaled destination never exceeds inv.
  return src + (rb | ag);
}

}  // namespace

// Overwrites instead of blending, so a translucent colour leaves translucent pixels.
void Canvas::Clear(Color color) {
  const std::uint32_t value = Premultiply(color, 1);
  for (int y = 0; y < target_.height; ++y) {
    std::uint32_t* row = target_.pixels + static_cast<std::ptrdiff_t>(y) * target_.stride;
    std::fill(row, row + target_.width, value);
  }
}

// Covers [from, to) of one row; an opaque colour skips the per-pixel blend.
void Canvas::BlendSpan(std::uint32_t* row, int from, int to, std::uint32_t premultiplied, std::uint32_t alpha) {
  if (alpha == 255) {
    std::fill(row + from, row + to, premultiplied);
    return;
  }
  for (int x = from; x < to; ++x) row[x] = Over(premultiplied, row[x]);
}

void Canvas::BlendRoundRect(float x0, float y0, float x1, float y1, float radius, Color color, float outline) {
  // Nothing to do without pixels, with a fully transparent colour or with an empty or inverted
  // box.
  if (!target_.pixels || (color >> 24) == 0 || x1 <= x0 || y1 <= y0) return;
  const Box c = clip();
  // The work area is the box rounded outward to whole pixels and cut to the current clip box.
  const int bx0 = std::max(c.x0, static_cast<int>(std::floor(x0))), bx1 = std::min(c.x1, static_cast<int>(std::ceil(x1)));
  const int by0 = std::max(c.y0, static_cast<int>(std::floor(y0))), by1 = std::min(c.y1, static_cast<int>(std::ceil(y1)));
  if (bx0 >= bx1 || by0 >= by1) return;
  const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  const float hw = (x1 - x0) / 2, hh = (y1 - y0) / 2;
  const float r = std::clamp(radius, 0.0f, std::min(hw, hh));
  // Signed distance of a pixel centre to a rounded box of half sizes (w, h) and radius q.
  auto distance = [&](float px, float py, float w, float h, float q) {
    // Negative inside, zero on the edge, positive outside, measured from the centre in both axes.
    const float qx = std::abs(px - cx) - (w - q), qy = std::abs(py - cy) - (h - q);
    const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - q;
  };
  const bool ring = outline > 0;
  // A positive outline makes a ring: the inner box is shrunk by outline on every side, its radius
  // too but not below zero.
  const float iw = hw - outline, ih = hh - outline, ir = std::max(0.0f, r - outline);
  const std::uint32_t solid = Premultiply(color, 1);
  const std::uint32_t solid_alpha = solid >> 24;
  auto coverage_at = [&](float px, float py) {
    // Coverage is 0.5 minus the distance, clamped: a pixel centre on the edge is half covered, one
    // half a pixel inside is fully covered.
    float coverage = std::clamp(0.5f - distance(px, py, hw, hh, r), 0.0f, 1.0f);
    // When the outline leaves no inner box, the whole shape is filled.
    if (ring && iw > 0 && ih > 0) coverage -= std::clamp(0.5f - distance(px, py, iw, ih, ir), 0.0f, 1.0f);
    return coverage;
  };
  // Between the corners a row's coverage depends on its height alone: one span for it.
  const int band0 = std::max(bx0, static_cast<int>(std::ceil(x0 + r + 1))), band1 = std::min(bx1, static_cast<int>(std::floor(x1 - r - 1)));
  // With x0 = 10, x1 = 50 and r = 8, band0 = 19 and band1 = 41: columns 19 to 40 share one
  // coverage taken at the centre, the rest are computed per pixel.
  for (int y = by0; y < by1; ++y) {
    std::uint32_t* row = target_.pixels + static_cast<std::ptrdiff_t>(y) * target_.stride;
    const float py = static_cast<float>(y) + 0.5f;
    auto blend_pixel = [&](int x) {
      const float coverage = coverage_at(static_cast<float>(x) + 0.5f, py);
      // Near-full coverage uses the precomputed colour, overwriting when opaque; coverage under
      // 0.001 leaves the pixel alone.
      if (coverage >= 0.999f) row[x] = (solid_alpha == 255) ? solid : Over(solid, row[x]);
      else if (coverage > 0.001f) row[x] = Over(Premultiply(color, coverage), row[x]);
    };
    if (band0 < band1) {
      for (int x = bx0; x < band0; ++x) blend_pixel(x);
      const float coverage = coverage_at(cx, py);
      if (coverage >= 0.999f) BlendSpan(row, band0, band1, solid, solid_alpha);
      else if (coverage > 0.001f) {
        // A partial row colour has its own alpha, which decides whether BlendSpan may overwrite.
        const std::uint32_t partial = Premultiply(color, coverage);
        BlendSpan(row, band0, band1, partial, partial >> 24);
      }
      for (int x = band1; x < bx1; ++x) blend_pixel(x);
    } else {
      for (int x = bx0; x < bx1; ++x) blend_pixel(x);
    }
  }
}

void Canvas::FillRect(const Rect& r, Color color) {
  const float k = target_.scale;
  // The scaling happens here because the direct path bypasses the GDI+ transform; fractional edges
  // still come out soft.
  BlendRoundRect(r.x * k, r.y * k, r.right() * k, r.bottom() * k, 0, color, 0);
}

void Canvas::FillRoundRect(const Rect& r, float radius, Color color) {
  const float k = target_.scale;
  BlendRoundRect(r.x * k, r.y * k, r.right() * k, r.bottom() * k, radius * k, color, 0);
}

void Canvas::StrokeRoundRect(const Rect& r, float radius, Color color, float width) {
  const float k = target_.scale;
  // The stroke lies inside r, not centred on its edge.
  BlendRoundRect(r.x * k, r.y * k, r.right() * k, r.bottom() * k, radius * k, color, width * k);
}

void Canvas::FillCircle(Point c, float radius, Color color) {
  const float k = target_.scale;
  // A square whose corner radius is half its side is a circle.
  BlendRoundRect((c.x - radius) * k, (c.y - radius) * k, (c.x + radius) * k, (c.y + radius) * k, radius * k, color, 0);
}

void Canvas::StrokeCircle(Point c, float radius, Color color, float width) {
  // The pen is centred on the circle, as GDI+ draws it.
  const float k = target_.scale, o = radius + width / 2;
  // Radius 10 and width 2 give an outer radius of 11 and an inner one of 9.
  BlendRoundRect((c.x - o) * k, (c.y - o) * k, (c.x + o) * k, (c.y + o) * k, o * k, color, width * k);
}

void Canvas::Line(Point a, Point b, Color color, float width) {
  // The GDI+ transform already carries the scale, so the width stays logical.
  Gdiplus::Pen pen(Gdiplus::Color(color), width);
  pen.SetStartCap(Gdiplus::LineCapRound);
  pen.SetEndCap(Gdiplus::LineCapRound);
  graphics_.DrawLine(&pen, a.x, a.y, b.x, b.y);
}

void Canvas::Shadow(const Rect& r, float radius) {
  // A few widening translucent rings: cheap, and soft enough at these sizes.
  // Drawn as outlines wide enough to reach under the box: the box covers the rest, and the
  // inside is never blended.
  const float k = target_.scale;
  // Three rings, largest first (grow 4.5, 3, 1.5), each 2 lower; their faint black (alpha 10) adds
  // up where they overlap near the box.
  for (int i = 3; i >= 1; --i) {
    const float grow = static_cast<float>(i) * 1.5f;
    const Rect s{r.x - grow, r.y - grow + 2, r.width + 2 * grow, r.height + 2 * grow};
    // The width reaches past the box's own edge by grow + 2 + radius, so no gap shows at rounded
    // corners.
    BlendRoundRect(s.x * k, s.y * k, s.right() * k, s.bottom() * k, (radius + grow) * k, static_cast<Color>(0x0A) << 24,
                   (2 * grow + 2 + radius) * k);
  }
}

void Canvas::DrawText(const std::wstring& text, const TextLayout& layout, const TextStyle& style, const Rect& box,
                      TextAlign align) {
  // Lines stack by the layout's line height, each aligned by its own width.
  float y = box.y;
  for (const auto& line : layout.lines) {
    float x = box.x;
    if (align == TextAlign::kCenter) x += (box.width - line.width) / 2;
    if (align == TextAlign::kEnd) x += box.width - line.width;
    DrawLine(text, line.begin, line.end, style, {x, y});
    y += layout.line_height;
  }
}

void Canvas::BlitSprite(const Sprite& sprite, int left, int top) {
  if (!target_.pixels) return;
  const Box c = clip();
  // Columns and rows are cut to the clip box, so a sprite partly off the frame draws only its
  // visible part.
  const int x0 = std::max(left, c.x0), x1 = std::min(left + sprite.width, c.x1);
  for (int y = std::max(top, c.y0); y < std::min(top + sprite.height, c.y1); ++y) {
    std::uint32_t* row = target_.pixels + static_cast<std::ptrdiff_t>(y) * target_.stride;
    const std::uint32_t* src = sprite.pixels.data() + static_cast<std::ptrdiff_t>(y - top) * sprite.width;
    for (int x = x0; x < x1; ++x) {
      // All-zero sprite pixels are fully transparent and skipped.
      if (src[x - left]) row[x] = Over(src[x - left], row[x]);
    }
  }
}

void Canvas::DrawCached(const std::wstring& key, Point top_left, Size size,
                        const std::function<void(Canvas&, Point origin)>& draw) {
  const float k = target_.scale;
  // Whole pixels only, so a sprite drawn once looks the same wherever it is blended; a margin
  // of two pixels keeps overhanging glyphs and round line caps.
  const int left = static_cast<int>(std::lround(top_left.x * k)) - 2;
  const int top = static_cast<int>(std::lround(top_left.y * k)) - 2;
  std::wstring full = key;
  full += L'|';
  // Scale in hundredths keys the sprite, so 100% and 150% drawings are kept apart.
  full += std::to_wstring(static_cast<int>(k * 100));
  const Sprite* sprite = resources_.FindSprite(full);
  if (!sprite) {
    Sprite made;
    made.width = static_cast<int>(std::ceil(size.width * k)) + 4;
    made.height = static_cast<int>(std::ceil(size.height * k)) + 4;
    made.pixels.assign(static_cast<std::size_t>(made.width) * made.height, 0);
    {
      // The bitmap draws straight into the zeroed vector in premultiplied ARGB, the frame's own
      // layout; stride is in bytes.
      Gdiplus::Bitmap bitmap(made.width, made.height, made.width * 4, PixelFormat32bppPARGB,
                             reinterpret_cast<BYTE*>(made.pixels.data()));
      Gdiplus::Graphics graphics(&bitmap);
      graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
      graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
      graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
      graphics.SetPageUnit(Gdiplus::UnitPixel);
      graphics.ScaleTransform(k, k);
      Canvas inner(graphics, resources_, {made.pixels.data(), made.width, made.height, made.width, k});
      // 2 / k logical is two physical pixels, matching the 2 taken off left and top.
      draw(inner, {2 / k, 2 / k});
    }
    // The block has ended, so the Graphics and Bitmap that point into made.pixels are gone before
    // the vector moves into the store.
    sprite = &resources_.StoreSprite(full, std::move(made));
  }
  BlitSprite(*sprite, left, top);
}

bool Canvas::DrawAssetImage(const std::string& asset_path, const Rect& r) {
  const Gdiplus::Bitmap* original = resources_.GetImage(asset_path);
  if (!original || !target_.pixels) return false;
  auto* source = const_cast<Gdiplus::Bitmap*>(original);
  const float iw = static_cast<float>(source->GetWidth()), ih = static_cast<float>(source->GetHeight());
  // fit keeps proportions: a 200 by 100 image in a 40 by 40 box at scale 2 gives 80 by 40 pixels,
  // centred 20 pixels down.
  const float fit = std::min(r.width / iw, r.height / ih);
  const float k = target_.scale;
  // At least one pixel each way, so a tiny box still asks for a valid size.
  const int w = std::max(1, static_cast<int>(std::lround(iw * fit * k)));
  const int h = std::max(1, static_cast<int>(std::lround(ih * fit * k)));
  // Resampled once for each size shown, then only blended.
  const auto* scaled = resources_.GetScaledImage(asset_path, w, h);
  if (!scaled) return false;
  const int left = static_cast<int>(std::lround(r.x * k + (r.width * k - static_cast<float>(w)) / 2));
  const int top = static_cast<int>(std::lround(r.y * k + (r.height * k - static_cast<float>(h)) / 2));
  const Box c = clip();
  for (int y = std::max(top, c.y0); y < std::min(top + h, c.y1); ++y) {
    std::uint32_t* row = target_.pixels + static_cast<std::ptrdiff_t>(y) * target_.stride;
    const std::uint32_t* src = scaled->data() + static_cast<std::ptrdiff_t>(y - top) * w;
    for (int x = std::max(left, c.x0); x < std::min(left + w, c.x1); ++x) row[x] = Over(src[x - left], row[x]);
  }
  return true;
}

void Canvas::DrawLine(const std::wstring& text, std::size_t begin, std::size_t end, const TextStyle& style,
                      Point origin) {
  if (begin >= end) return;
  // The key holds the text and every style value it is drawn with: size in eighths, weight,
  // colour, line height in hundredths.
  std::wstring key = text.substr(begin, end - begin);
  key += L'|';
  key += std::to_wstring(static_cast<int>(style.size * 8)) + L'|' + std::to_wstring(static_cast<int>(style.weight)) +
         L'|' + std::to_wstring(style.color) + L'|' + std::to_wstring(static_cast<int>(style.line_height * 100));
  const float width = MeasureSpan(resources_, text, begin, end, style);
  // Room for glyphs that overhang their advance (italic-like ends, bold joins).
  DrawCached(key, origin, {width + style.size * 0.25f, style.size * style.line_height}, [&](Canvas& c, Point o) {
    DrawSpan(c.graphics(), c.resources(), text, begin, end, style, o);
  });
}

void Canvas::PushClip(const Rect& r) {
  clips_.push_back(graphics_.Save());
  graphics_.IntersectClip(Gdiplus::RectF(r.x, r.y, r.width, r.height));
  const float k = target_.scale;
  const Box outer = clip();
  // r in physical pixels, rounded outward and intersected with the current box; a disjoint r gives
  // an empty box where the direct paths draw nothing.
  clip_boxes_.push_back({std::max(outer.x0, static_cast<int>(std::floor(r.x * k))),
                         std::max(outer.y0, static_cast<int>(std::floor(r.y * k))),
                         std::min(outer.x1, static_cast<int>(std::ceil(r.right() * k))),
                         std::min(outer.y1, static_cast<int>(std::ceil(r.bottom() * k)))});
}

void Canvas::PopClip() {
  // Extra pops do nothing.
  if (clips_.empty()) return;
  graphics_.Restore(clips_.back());
  clips_.pop_back();
  clip_boxes_.pop_back();
}

}  // namespace kelvaro::widgets
