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

int Px(double logical, double scale) { return static_cast<int>(std::lround(logical * scale)); }

}  // namespace

int ContentWidth(int view_width, double scale) {
  return std::max(Px(kMinimumWidth, scale), view_width - 2 * Px(kMargin, scale));
}

PageGeometry LayOutBlocks(const std::vector<GeometryBlock>& blocks, int view_width, double scale) {
  const int margin = Px(kMargin, scale);
  const int width = ContentWidth(view_width, scale);
  PageGeometry geometry;
  geometry.places.reserve(blocks.size());
  int y = margin;
  for (const GeometryBlock& block : blocks) {
    BlockPlace place;
    place.top = y;
    int w = width;
    int h = 0;
    switch (block.kind) {
      case GeometryBlock::kText:
        h = block.text_height;
        break;
      case GeometryBlock::kField:
        place.label = {margin, y, margin + width, y + Px(kLabelHeight, scale)};
        y += Px(kLabelAdvance, scale);
        w = std::min(width, Px(kFieldWidth, scale));
        h = Px(kFieldHeight, scale);
        break;
      case GeometryBlock::kCheckbox:
        w = std::min(width, block.text_width + Px(kCheckboxBox, scale) + Px(kCheckboxEnd, scale));
        h = Px(kCheckboxHeight, scale);
        break;
      case GeometryBlock::kButton:
        w = std::min(width, std::max(Px(kButtonWidth, scale), block.text_width + Px(kButtonPadding, scale)));
        h = Px(kButtonHeight, scale);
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
