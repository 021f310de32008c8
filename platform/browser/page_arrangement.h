#pragma once
// A page's blocks measured and placed: each text block, heading and label apart from its box
// measured in its font and wrapped at the page's width (the text beside a check box at the width
// left beside it), each control with the width of its label's text, then placed by
// page_geometry. The blocks of controls that could not be made take no room. Out come the texts
// the page draws, each control's place, the label texts that take clicks, and the page's height.
// Platform-neutral: the measuring is the caller's.

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "browser/html_page.h"
#include "browser/page_geometry.h"
#include "browser/page_hit_test.h"

namespace kelvaro::browser {

enum class PageFont { kText, kHeading };

struct TextExtent {
  int width = 0;
  int height = 0;
};
// The extent of `text` in `font`, wrapped at `wrap_width`, or on one line when it is 0.
using MeasureText = std::function<TextExtent(const std::string& text, PageFont font, int wrap_width)>;

struct ArrangedText {
  PageRect rect;  // in the page, not scrolled
  std::string text;
  bool heading = false;
};

struct ArrangedPage {
  std::vector<ArrangedText> texts;    // what the page draws itself, in page order
  std::vector<BlockPlace> controls;   // parallel to the controls made
  std::vector<HitControl> hit_controls;  // parallel to the controls made
  std::vector<LabelText> labels;      // a field's label above it, and a check box's label apart from it
  int content_height = 0;
};

// A control of the page that has a window: its form and its index among that form's inputs.
using MadeControl = std::pair<size_t, size_t>;

// `made`: the controls with a window, in page order.
ArrangedPage ArrangePage(const HtmlPage& page, const std::vector<MadeControl>& made, int view_width, double scale,
                         const MeasureText& measure);

}  // namespace kelvaro::browser
