// Layout, hit testing, hover and the page stack, without pixels.
#include <gtest/gtest.h>

#include "widget_test_host.h"

namespace kelvaro::widgets::test {
namespace {

std::shared_ptr<Spacer> Box(float w, float h) { return std::make_shared<Spacer>(w, h); }

TEST(WidgetLayoutTest, PageColumnWithBannerCardsFreeSpaceAndFooter) {
  TestHost host;
  Surface surface(host, SharedResources());
  BoxStyle banner_style;
  banner_style.max_width = 800;
  auto banner = std::make_shared<Container>(Box(100, 120), banner_style);
  auto card1 = std::make_shared<Container>(Box(50, 60), Container::CardStyle());
  auto card2 = std::make_shared<Container>(Box(50, 60), Container::CardStyle());
  auto free = std::make_shared<Spacer>();
  free->SetFlex(1);
  auto left = Box(90, 30), right = Box(120, 30);
  auto footer = std::make_shared<Row>(WidgetList{left, right});
  footer->SetMainAlign(MainAlign::kSpaceBetween);
  auto column = std::make_shared<Column>(WidgetList{banner, Box(0, 30), card1, Box(0, 20), card2, free, footer});
  BoxStyle margin;
  margin.padding = Insets::All(16);
  surface.PushPage(std::make_shared<Container>(column, margin));
  surface.LayoutNow({1000, 700});

  // The banner is at most 800 wide and centred; the cards take the column's width.
  EXPECT_FLOAT_EQ(banner->bounds().width, 800);
  EXPECT_FLOAT_EQ(banner->bounds().x, 100);
  EXPECT_FLOAT_EQ(card1->bounds().x, 16);
  EXPECT_FLOAT_EQ(card1->bounds().width, 968);
  // Card: its child plus 16 of padding on each side.
  EXPECT_FLOAT_EQ(card1->bounds().height, 92);
  EXPECT_FLOAT_EQ(card1->bounds().y, 16 + 120 + 30);
  EXPECT_FLOAT_EQ(card2->bounds().y, card1->bounds().bottom() + 20);
  // The free space pushes the footer to the bottom margin, its ends to the sides.
  EXPECT_FLOAT_EQ(footer->bounds().bottom(), 700 - 16);
  EXPECT_FLOAT_EQ(left->bounds().x, 16);
  EXPECT_FLOAT_EQ(right->bounds().right(), 1000 - 16);

  // A hidden child takes no room and no gap.
  card2->SetVisible(false);
  surface.LayoutNow({1000, 700});
  EXPECT_FLOAT_EQ(footer->bounds().bottom(), 700 - 16);
  EXPECT_FLOAT_EQ(free->bounds().y, card1->bounds().bottom() + 20);
}

TEST(WidgetLayoutTest, RowGivesFlexChildTheRestAndTextWrapsInIt) {
  TestHost host;
  Surface surface(host, SharedResources());
  auto text = std::make_shared<Text>("Una frase bastante larga que no cabe en una sola línea de este ancho");
  text->SetFlex(1);
  auto image = Box(56, 56);
  auto row = std::make_shared<Row>(WidgetList{image, text}, 16);
  surface.PushPage(row);
  surface.LayoutNow({300, 400});
  EXPECT_FLOAT_EQ(text->bounds().x, 72);
  EXPECT_FLOAT_EQ(text->bounds().width, 228);
  const float line = styles::Body().size * styles::Body().line_height;
  EXPECT_GE(text->measured().height, 2 * line);  // wrapped
  // Scaled frames lay out in the same logical pixels.
  surface.LayoutNow({300, 400}, 2.0);
  EXPECT_FLOAT_EQ(text->bounds().width, 228);
}

TEST(WidgetInputTest, HoverCursorAndFramesOnlyWhenSomethingChanges) {
  TestHost host;
  Surface surface(host, SharedResources());
  int taps = 0;
  auto button = std::make_shared<Button>("Aceptar", [&] { ++taps; });
  BoxStyle pad;
  pad.padding = Insets::All(20);
  pad.child_align = Align::kStart;
  surface.PushPage(std::make_shared<Container>(button, pad));
  KelvaroFrame frame{nullptr, 400, 300, 1600, 1.0};
  std::vector<std::uint32_t> pixels(400 * 300);
  frame.pixels = pixels.data();
  surface.Draw(frame);
  const int after_first = host.frame_requests;

  // Over empty page: nothing changes, no frame.
  surface.HandleInput(Move(300, 250));
  surface.HandleInput(Move(310, 260));
  EXPECT_EQ(host.frame_requests, after_first);
  EXPECT_EQ(host.cursor, Cursor::kArrow);

  // Onto the button: hover, hand cursor, one frame however often it moves.
  surface.HandleInput(Move(30, 30));
  EXPECT_TRUE(button->hovered());
  EXPECT_EQ(host.cursor, Cursor::kHand);
  surface.HandleInput(Move(32, 31));
  EXPECT_EQ(host.frame_requests, after_first + 1);
  surface.Draw(frame);
  surface.HandleInput(Move(33, 31));
  EXPECT_EQ(host.frame_requests, after_first + 1);

  // A press that leaves the button before release is no tap.
  surface.HandleInput(Down(30, 30));
  surface.HandleInput(Move(300, 250));
  surface.HandleInput(Up(300, 250));
  EXPECT_EQ(taps, 0);
  EXPECT_FALSE(button->hovered());
  EXPECT_EQ(host.cursor, Cursor::kArrow);
  Click(surface, 30, 30);
  EXPECT_EQ(taps, 1);

  // A disabled or busy button shows the arrow and ignores taps.
  button->SetBusy(true);
  surface.HandleInput(Move(31, 31));
  EXPECT_EQ(host.cursor, Cursor::kArrow);
  Click(surface, 30, 30);
  EXPECT_EQ(taps, 1);
}

TEST(WidgetInputTest, PageStackBackReturnsToThePageBelow) {
  TestHost host;
  Surface surface(host, SharedResources());
  int home_taps = 0;
  auto home = std::make_shared<Pressable>(Box(400, 300), [&] { ++home_taps; });
  surface.PushPage(home);
  EXPECT_FALSE(surface.PopPage());  // the first page stays
  auto back = std::make_shared<Button>("Atrás", [&] { surface.PopPage(); }, ButtonKind::kText);
  auto settings = std::make_shared<Column>(WidgetList{back});
  settings->SetCrossAlign(Align::kStart);
  surface.PushPage(settings);
  surface.LayoutNow({400, 300});
  Click(surface, 100, 200);  // below the back button: the settings page, not home
  EXPECT_EQ(home_taps, 0);
  Click(surface, 10, 10);    // back
  EXPECT_EQ(surface.page_count(), 1u);
  EXPECT_EQ(surface.top_page(), home.get());
  surface.LayoutNow({400, 300});
  Click(surface, 100, 200);
  EXPECT_EQ(home_taps, 1);
}

TEST(WidgetInputTest, ScrollViewScrollsWithTheWheelAndHitsWhatIsShown) {
  TestHost host;
  Surface surface(host, SharedResources());
  int taps = 0;
  WidgetList rows;
  for (int i = 0; i < 10; ++i) rows.push_back(Box(100, 100));
  auto last = std::make_shared<Pressable>(Box(100, 100), [&] { ++taps; });
  rows.push_back(last);
  auto scroll = std::make_shared<ScrollView>(std::make_shared<Column>(rows));
  surface.PushPage(scroll);
  surface.LayoutNow({300, 400});
  Click(surface, 50, 350);
  EXPECT_EQ(taps, 0);
  KelvaroInputEvent wheel = WheelAt(50, 200, -120 * 20);
  surface.HandleInput(wheel);
  EXPECT_FLOAT_EQ(scroll->offset(), 1100 - 400);  // clamped at the end
  Click(surface, 50, 350);
  EXPECT_EQ(taps, 1);
}

}  // namespace
}  // namespace kelvaro::widgets::test
