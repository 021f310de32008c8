// Where the page's blocks stand, with no window: blocks and their measured sizes in, rectangles
// and the page's height out, at 100 % and at 200 %.
#include "browser/page_geometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelvaro::browser {
namespace {

// A heading, a field, a check box, a button ending the form, then a line of text below it.
std::vector<GeometryBlock> LoginPage(int s) {
  return {
      {GeometryBlock::kText, 30 * s, 0, false},
      {GeometryBlock::kField, 0, 60 * s, false},
      {GeometryBlock::kCheckbox, 0, 90 * s, false},
      {GeometryBlock::kButton, 0, 40 * s, true},
      {GeometryBlock::kText, 18 * s, 0, false},
  };
}

TEST(PageGeometryTest, BlocksStandOneUnderTheOtherAtEachScale) {
  for (const int s : {1, 2}) {
    SCOPED_TRACE(s);
    const PageGeometry g = LayOutBlocks(LoginPage(s), 640 * s, s);
    ASSERT_EQ(g.places.size(), 5u);
    const int margin = 16 * s;
    const int width = 640 * s - 2 * margin;
    EXPECT_EQ(g.places[0].rect, (PageRect{margin, margin, margin + width, margin + 30 * s}));
    // The field under its label, as wide as a field is at most; the label as wide as its text.
    const int field_top = g.places[0].rect.bottom + 8 * s;
    EXPECT_EQ(g.places[1].top, field_top);
    EXPECT_EQ(g.places[1].label, (PageRect{margin, field_top, margin + 60 * s, field_top + 20 * s}));
    EXPECT_EQ(g.places[1].rect, (PageRect{margin, field_top + 22 * s, margin + 420 * s, field_top + 46 * s}));
    EXPECT_EQ(g.places[1].bottom, g.places[1].rect.bottom);
    // The box as wide as its box and its text; no label of its own.
    const int box_top = g.places[1].bottom + 8 * s;
    EXPECT_EQ(g.places[2].rect, (PageRect{margin, box_top, margin + 90 * s + 28 * s, box_top + 24 * s}));
    EXPECT_EQ(g.places[2].label, PageRect{});
    // A short button at its least width.
    const int button_top = g.places[2].bottom + 8 * s;
    EXPECT_EQ(g.places[3].rect, (PageRect{margin, button_top, margin + 160 * s, button_top + 30 * s}));
    // More room after the form's last control.
    EXPECT_EQ(g.places[4].rect.top, g.places[3].bottom + 16 * s);
    EXPECT_EQ(g.content_height, g.places[4].rect.bottom + 8 * s);
  }
}

// A view narrower than a field: the field, a long check box and a long button fit the page's
// width, and so does a long label; text wraps at no less than the page's least width.
TEST(PageGeometryTest, ANarrowViewNarrowsTheControlsToThePage) {
  for (const int s : {1, 2}) {
    SCOPED_TRACE(s);
    const std::vector<GeometryBlock> blocks = {{GeometryBlock::kField, 0, 900 * s, false},
                                               {GeometryBlock::kCheckbox, 0, 500 * s, false},
                                               {GeometryBlock::kButton, 0, 400 * s, true}};
    const PageGeometry g = LayOutBlocks(blocks, 300 * s, s);
    const int right = 16 * s + ContentWidth(300 * s, s);
    EXPECT_EQ(ContentWidth(300 * s, s), 268 * s);
    for (const BlockPlace& p : g.places) EXPECT_EQ(p.rect.right, right);
    EXPECT_EQ(g.places[0].label.right, right) << "a label longer than the page";
    EXPECT_EQ(ContentWidth(100 * s, s), 200 * s) << "text wraps at the page's least width";
  }
}

TEST(PageGeometryTest, AnEmptyPageIsItsMargin) {
  EXPECT_EQ(LayOutBlocks({}, 640, 1.0).content_height, 16);
  EXPECT_EQ(LayOutBlocks({}, 1280, 2.0).content_height, 32);
}

}  // namespace
}  // namespace kelvaro::browser
