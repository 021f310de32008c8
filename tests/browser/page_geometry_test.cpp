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
      {.kind = GeometryBlock::kText, .text_height = 30 * s},
      {.kind = GeometryBlock::kField, .text_width = 60 * s, .labelled = true},
      {.kind = GeometryBlock::kCheckbox, .text_width = 90 * s},
      {.kind = GeometryBlock::kButton, .text_width = 40 * s, .ends_form = true},
      {.kind = GeometryBlock::kText, .text_height = 18 * s},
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
    const std::vector<GeometryBlock> blocks = {{.kind = GeometryBlock::kField, .text_width = 900 * s, .labelled = true},
                                               {.kind = GeometryBlock::kCheckbox, .text_width = 500 * s},
                                               {.kind = GeometryBlock::kButton, .text_width = 400 * s, .ends_form = true}};
    const PageGeometry g = LayOutBlocks(blocks, 300 * s, s);
    const int right = 16 * s + ContentWidth(300 * s, s);
    EXPECT_EQ(ContentWidth(300 * s, s), 268 * s);
    for (const BlockPlace& p : g.places) EXPECT_EQ(p.rect.right, right);
    EXPECT_EQ(g.places[0].label.right, right) << "a label longer than the page";
    EXPECT_EQ(ContentWidth(100 * s, s), 200 * s) << "text wraps at the page's least width";
  }
}

// A field without a label takes no room for one; the text that follows a check box stands on its
// line, beside the box's own text, level with it, and wraps there; the line ends below the taller
// of the two, and text after the box alone is no beside text.
TEST(PageGeometryTest, AnUnlabelledFieldAndTheTextBesideACheckBox) {
  for (const int s : {1, 2}) {
    SCOPED_TRACE(s);
    const std::vector<GeometryBlock> blocks = {
        {.kind = GeometryBlock::kField},
        {.kind = GeometryBlock::kCheckbox, .text_width = 50 * s},
        {.kind = GeometryBlock::kText, .text_height = 18 * s, .beside = true, .line_height = 18 * s},
        {.kind = GeometryBlock::kCheckbox},
        {.kind = GeometryBlock::kText, .text_height = 54 * s, .beside = true, .line_height = 18 * s},
        {.kind = GeometryBlock::kText, .text_height = 18 * s, .beside = true, .line_height = 18 * s},
    };
    const PageGeometry g = LayOutBlocks(blocks, 640 * s, s);
    const int margin = 16 * s;
    EXPECT_EQ(g.places[0].rect, (PageRect{margin, margin, margin + 420 * s, margin + 24 * s}));
    EXPECT_EQ(g.places[0].label, PageRect{});
    const PageRect box = g.places[1].rect;
    EXPECT_EQ(box, (PageRect{margin, g.places[0].bottom + 8 * s, margin + 78 * s, g.places[0].bottom + 32 * s}));
    const int beside_width = 608 * s - 78 * s - 4 * s;
    EXPECT_EQ(BesideCheckboxWidth(640 * s, s, 50 * s), beside_width);
    EXPECT_EQ(g.places[2].rect, (PageRect{box.right + 4 * s, box.top + 3 * s, box.right + 4 * s + beside_width,
                                          box.top + 21 * s}));
    EXPECT_EQ(g.places[2].bottom, box.bottom) << "the line is the box's";
    // Three lines beside a box without text of its own: the line ends below them.
    const PageRect bare = g.places[3].rect;
    EXPECT_EQ(bare, (PageRect{margin, box.bottom + 8 * s, margin + 16 * s, box.bottom + 32 * s})) << "the box alone";
    EXPECT_EQ(g.places[4].rect.left, bare.right + 4 * s);
    EXPECT_EQ(g.places[4].bottom, bare.top + 3 * s + 54 * s);
    // Not after a box: a line of its own.
    EXPECT_EQ(g.places[5].rect, (PageRect{margin, g.places[4].bottom + 8 * s, 624 * s, g.places[4].bottom + 26 * s}));
  }
}

TEST(PageGeometryTest, AnEmptyPageIsItsMargin) {
  EXPECT_EQ(LayOutBlocks({}, 640, 1.0).content_height, 16);
  EXPECT_EQ(LayOutBlocks({}, 1280, 2.0).content_height, 32);
}

}  // namespace
}  // namespace kelvaro::browser
