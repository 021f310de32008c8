#include "browser/page_geometry.h"

#include <algorithm>
#include <cmath>

namespace kelvaro::browser {
namespace {

// In 96-DPI pixels.
constexpr int kMargin = 16;
constexpr int kLabelHeight = 20;
constexpr int kLabelAdvance = 22;
constexpr int kFieldHeight = 24;
constexpr int kFieldWidth = 420;
constexpr int kCheckboxHeight = 24;
constexpr int kCheckboxBox = 24;  // the box and the gap before its text
constexpr int kCheckboxEnd = 4;   // after its text
constexpr int kButtonHeight = 30;
constexpr int kButtonWidth = 160;
constexpr int kButtonPadding = 24;
constexpr int kMinimumWidth = 200;
constexpr int kBesideGap = 4;  // between a check box and the text beside it

constexpr int kBareCheckbox = 16;  // a box without text of its own: the box alone

int CheckboxWidth(int width, double scale, int text_width) {
  if (text_width <= 0) return std::min(width, ScaledPx(kBareCheckbox, scale));
  return std::min(width, text_width + ScaledPx(kCheckboxBox, scale) + ScaledPx(kCheckboxEnd, scale));
}

}  // namespace

int ScaledPx(double logical, double scale) { return static_cast<int>(std::lround(logical * scale)); }

int ContentWidth(int view_width, double scale) {
  return std::max(ScaledPx(kMinimumWidth, scale), view_width - 2 * ScaledPx(kMargin, scale));
}

int BesideCheckboxWidth(int view_width, double scale, int checkbox_text_width) {
  const int width = ContentWidth(view_width, scale);
  return std::max(1, width - CheckboxWidth(width, scale, checkbox_text_width) - ScaledPx(kBesideGap, scale));
}

PageGeometry LayOutBlocks(const std::vector<GeometryBlock>& blocks, int view_width, double scale) {
  const int margin = ScaledPx(kMargin, scale);
  const int width = ContentWidth(view_width, scale);
  PageGeometry geometry;
  geometry.places.reserve(blocks.size());
  int y = margin;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const GeometryBlock& block = blocks[i];
    if (block.kind == GeometryBlock::kText && block.beside && i > 0 && blocks[i - 1].kind == GeometryBlock::kCheckbox) {
      // On the box's line, its first line of text level with the box's own text; the line ends
      // below the lower of the two, and what follows keeps the room it had after the box.
      const BlockPlace& box = geometry.places.back();
      const int gap_after = y - box.bottom;
      BlockPlace place;
      place.top = box.top;
      const int left = box.rect.right + ScaledPx(kBesideGap, scale);
      const int top = box.rect.top + std::max(0, (box.rect.bottom - box.rect.top - block.line_height) / 2);
      place.rect = {left, top, left + BesideCheckboxWidth(view_width, scale, blocks[i - 1].text_width),
                    top + block.text_height};
      place.bottom = std::max(box.bottom, place.rect.bottom);
      y = place.bottom + gap_after;
      geometry.places.push_back(place);
      continue;
    }
    BlockPlace place;
    place.top = y;
    int w = width;
    int h = 0;
    switch (block.kind) {
      case GeometryBlock::kText:
        h = block.text_height;
        break;
      case GeometryBlock::kField:
        if (block.labelled) {
          // As wide as its text: a click beside it is a click on the page.
          place.label = {margin, y, margin + std::min(width, block.text_width), y + ScaledPx(kLabelHeight, scale)};
          y += ScaledPx(kLabelAdvance, scale);
        }
        w = std::min(width, ScaledPx(kFieldWidth, scale));
        h = ScaledPx(kFieldHeight, scale);
        break;
      case GeometryBlock::kCheckbox:
        w = CheckboxWidth(width, scale, block.text_width);
        h = ScaledPx(kCheckboxHeight, scale);
        break;
      case GeometryBlock::kButton:
        w = std::min(width,
                     std::max(ScaledPx(kButtonWidth, scale), block.text_width + ScaledPx(kButtonPadding, scale)));
        h = ScaledPx(kButtonHeight, scale);
        break;
    }
    place.rect = {margin, y, margin + w, y + h};
    y += h;
    place.bottom = y;
    y += margin / 2;
    // A form's last control: a little more room before what follows.
    if (block.kind != GeometryBlock::kText && block.ends_form) y += margin / 2;
    geometry.places.push_back(place);
  }
  geometry.content_height = y;
  return geometry;
}

}  // namespace kelvaro::browser
