#pragma once
// Where the blocks of a page stand: its text blocks one under the other, a field under its label
// (as wide as its text; a field without one takes no room for it), a check box as wide as its box
// and text with the text that follows it on its line beside it, a button as wide as its text (at
// least a set width), with a margin round the page and a little more room after each form. The
// blocks come in with their measured sizes, the rectangles and the page's height go out; every
// length is given in 96-DPI pixels and scaled. Platform-neutral.

#include <vector>

namespace kelvaro::browser {

struct PageRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const PageRect&) const = default;
};

struct GeometryBlock {
  enum Kind { kText, kField, kCheckbox, kButton } kind = kText;
  int text_height = 0;  // text blocks: the height of its text, wrapped at ContentWidth
  int text_width = 0;   // fields, check boxes and buttons: the width of their (label's) text on one line
  bool labelled = false;   // fields: a label stands above the field
  bool ends_form = false;  // controls: the last one of its form
  // Text blocks: it follows the check box of the block before it on its line, wrapped at
  // BesideCheckboxWidth; `line_height` is the height of its first line.
  bool beside = false;
  int line_height = 0;
};

struct BlockPlace {
  PageRect rect;   // the text, or the control's window
  PageRect label;  // a field's label above it; empty for every other block
  int top = 0;     // what the block takes of the page, a field's label included
  int bottom = 0;
};

struct PageGeometry {
  std::vector<BlockPlace> places;  // parallel to the blocks
  int content_height = 0;
};

// A length in 96-DPI pixels at `scale`, rounded to whole pixels.
int ScaledPx(double logical, double scale);

// The width that text wraps at in a view `view_width` wide.
int ContentWidth(int view_width, double scale);

// The width that the text beside a check box whose own text is `checkbox_text_width` wide wraps at.
int BesideCheckboxWidth(int view_width, double scale, int checkbox_text_width);

PageGeometry LayOutBlocks(const std::vector<GeometryBlock>& blocks, int view_width, double scale);

}  // namespace kelvaro::browser
