// How far the page is scrolled, with no window: kept in its range, moved by lines, pages and into
// view, and left alone while the view cannot be measured (minimised, or not yet sized).
#include "browser/page_scroller.h"

#include <gtest/gtest.h>

namespace kelvaro::browser {
namespace {

TEST(PageScrollerTest, MovesStayInsideThePage) {
  PageScroller s;
  s.Measure(1000, 400, 20);
  EXPECT_TRUE(s.Scrolls());
  EXPECT_EQ(s.PageStep(), 380) << "a page less a line of overlap";
  EXPECT_TRUE(s.ScrollBy(s.PageStep()));
  EXPECT_EQ(s.Offset(), 380);
  s.ScrollTo(5000);
  EXPECT_EQ(s.Offset(), 600) << "the bottom: the page's end at the view's";
  EXPECT_FALSE(s.ScrollBy(s.Line())) << "no further";
  s.ScrollTo(-10);
  EXPECT_EQ(s.Offset(), 0);
  s.ScrollTo(600);
  s.Measure(1000, 700, 20);  // a taller view
  EXPECT_EQ(s.Offset(), 300);
  s.Measure(500, 700, 20);  // the page fits
  EXPECT_FALSE(s.Scrolls());
  EXPECT_EQ(s.Offset(), 0);
}

TEST(PageScrollerTest, IntoViewMovesTheLeast) {
  PageScroller s;
  s.Measure(1000, 400, 20);
  EXPECT_FALSE(s.IntoView(100, 130, 8)) << "already shown";
  EXPECT_TRUE(s.IntoView(500, 530, 8));
  EXPECT_EQ(s.Offset(), 138) << "its bottom at the view's lower edge, with the margin";
  EXPECT_TRUE(s.IntoView(50, 80, 8));
  EXPECT_EQ(s.Offset(), 42) << "its top at the view's upper edge, with the margin";
}

TEST(PageScrollerTest, AViewThatCannotBeMeasuredChangesNothing) {
  PageScroller fresh;
  fresh.Measure(1000, 0, 20);  // not yet sized
  EXPECT_FALSE(fresh.ScrollTo(200));
  EXPECT_FALSE(fresh.IntoView(900, 930, 8));
  EXPECT_EQ(fresh.Offset(), 0);

  PageScroller s;
  s.Measure(1000, 400, 20);
  s.ScrollTo(300);
  s.Measure(1000, 0, 20);  // minimised: a view of no height
  EXPECT_EQ(s.Offset(), 300);
  EXPECT_FALSE(s.IntoView(320, 350, 8)) << "still measured as it was shown";
  EXPECT_EQ(s.ViewHeight(), 400);
}

}  // namespace
}  // namespace kelvaro::browser
