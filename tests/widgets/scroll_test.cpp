// Pages and dialogs taller than their room scroll with the wheel and their bar, which shows only
// then; ones that fit are laid out and drawn as they would be with nothing around them.
#include <gtest/gtest.h>

#include "test_frame.h"
#include "widget_test_host.h"

namespace kelvaro::widgets::test {
namespace {

constexpr float kWidth = 400, kPadding = 16, kTopHeight = 400, kFooterHeight = 50;

std::shared_ptr<Container> Block(float height) {
  BoxStyle style;
  style.height = height;
  style.background = 0xFF334455;
  return std::make_shared<Container>(nullptr, style);
}

// Laid out like the first screen: a tall part at the top, the free space, and a footer that
// free space keeps at the bottom of a tall enough room.
struct Screen {
  explicit Screen(bool dialog) {
    top = Block(kTopHeight);
    footer = std::make_shared<Pressable>(Block(kFooterHeight), [this] { ++footer_taps; });
    auto free = std::make_shared<Spacer>();
    free->SetFlex(1);
    BoxStyle style = dialog ? Container::CardStyle() : BoxStyle{};
    style.padding = Insets::All(kPadding);
    style.background = colors::kWhite;
    root = std::make_shared<Container>(std::make_shared<Column>(WidgetList{top, free, footer}), style);
  }
  std::shared_ptr<Container> root, top;
  std::shared_ptr<Pressable> footer;
  int footer_taps = 0;
};

bool BarAt(const Frame& f, float x, float y) { return ((f.At(x, y) >> 8) & 0xFF) < 0xD0; }

void Wheel(Surface& surface, const Rect& room, int notches) {
  const int x = static_cast<int>(room.x + room.width / 2), y = static_cast<int>(room.y + room.height / 2);
  surface.HandleInput(WheelAt(x, y, 120 * notches));
}

TEST(WidgetScrollTest, APageOrDialogTallerThanItsRoomScrollsAndOneThatFitsIsAsAlone) {
  struct Case {
    const char* name;
    bool dialog;
    int window_height;
    bool scrolls;
  };
  const Case cases[] = {
      {"page in a small window", false, 300, true},
      {"page in a tall enough window", false, 600, false},
      {"dialog in a small window", true, 300, true},
      {"dialog in a tall enough window", true, 600, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    Surface surface(host, SharedResources());
    Screen screen(c.dialog);
    const float h = static_cast<float>(c.window_height);
    Rect room{0, 0, kWidth, h};
    if (c.dialog) {
      surface.PushPage(std::make_shared<Spacer>());
      surface.ShowDialog(screen.root, {false, nullptr});
      // Centred, with a margin of 24 all round, which its free space fills when it fits.
      room = {24, 24, kWidth - 48, h - 48};
    } else {
      surface.PushPage(screen.root);
    }
    Frame f(static_cast<int>(kWidth), c.window_height, 1.0);
    surface.Draw(f.frame());
    f.Save(c.dialog ? (c.scrolls ? "widgets_scroll_dialog.png" : "widgets_scroll_dialog_fits.png")
                    : (c.scrolls ? "widgets_scroll_page.png" : "widgets_scroll_page_fits.png"));
    const float bar_x = room.right() - 5;
    EXPECT_NEAR(screen.top->bounds().y, room.y + kPadding, 0.5f);
    EXPECT_EQ(BarAt(f, bar_x, room.y + 10), c.scrolls) << "the bar shows only when there is more than the room";
    EXPECT_FALSE(BarAt(f, bar_x, room.bottom() - 10));

    Wheel(surface, room, -20);
    surface.Draw(f.frame());
    // Down to the end and no further: the footer's bottom at the room's, less the padding. A
    // room tall enough had it there already: its free space kept it at the bottom.
    EXPECT_NEAR(screen.footer->bounds().bottom(), room.bottom() - kPadding, 0.5f);
    EXPECT_EQ(BarAt(f, bar_x, room.bottom() - 10), c.scrolls);
    EXPECT_FALSE(BarAt(f, bar_x, room.y + 10));
    const Rect footer = screen.footer->bounds();
    Click(surface, static_cast<int>(footer.x + 10), static_cast<int>(footer.y + 10));
    EXPECT_EQ(screen.footer_taps, 1) << "the footer is reached";

    Wheel(surface, room, 20);
    EXPECT_NEAR(screen.top->bounds().y, room.y + kPadding, 0.5f) << "back up to the start and no further";

    // The bar's thumb dragged down past the room's end goes to the end too; a press above the
    // thumb then brings it back to the start.
    const int x = static_cast<int>(bar_x), below = static_cast<int>(room.bottom()) + 50;
    surface.HandleInput(Down(x, static_cast<int>(room.y + 20)));
    surface.HandleInput(Move(x, below));
    surface.HandleInput(Up(x, below));
    EXPECT_NEAR(screen.footer->bounds().bottom(), room.bottom() - kPadding, 0.5f);
    Click(surface, x, static_cast<int>(room.y + 3));
    EXPECT_NEAR(screen.top->bounds().y, room.y + kPadding, 0.5f);
    // The content keeps the room's whole width: the bar is drawn over its padding.
    EXPECT_NEAR(screen.top->bounds().width, room.width - 2 * kPadding, 0.5f);
  }
}

}  // namespace
}  // namespace kelvaro::widgets::test
