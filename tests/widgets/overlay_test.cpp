// Dialogs, the busy overlay, notices and the controlled controls.
#include <gtest/gtest.h>

#include "widget_test_host.h"

namespace kelvaro::widgets::test {
namespace {

class OverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    page_button_ = std::make_shared<Pressable>(std::make_shared<Spacer>(600, 400), [this] { ++page_taps_; });
    surface_.PushPage(page_button_);
    surface_.LayoutNow({600, 400});
  }
  TestHost host_;
  Surface surface_{host_, SharedResources()};
  std::shared_ptr<Pressable> page_button_;
  int page_taps_ = 0;
};

TEST_F(OverlayTest, DialogTakesInputAndATapOutsideClosesItWhenAllowed) {
  int confirms = 0, dismissed = 0;
  auto confirm = std::make_shared<Button>("Confirmar", [&] { ++confirms; });
  auto dialog = std::make_shared<Container>(confirm, Container::CardStyle());
  const DialogId id = surface_.ShowDialog(dialog, {true, [&] { ++dismissed; }});
  surface_.LayoutNow({600, 400});
  const Rect b = confirm->bounds();
  // Centred over the page; the page under it takes no tap.
  EXPECT_NEAR(dialog->bounds().x + dialog->bounds().width / 2, 300, 1);
  Click(surface_, static_cast<int>(b.x + 5), static_cast<int>(b.y + 5));
  EXPECT_EQ(confirms, 1);
  EXPECT_EQ(page_taps_, 0);
  Click(surface_, 5, 5);  // outside
  EXPECT_FALSE(surface_.IsDialogShown(id));
  EXPECT_EQ(dismissed, 1);
  EXPECT_EQ(page_taps_, 0);  // the tap that closed the dialog does not reach the page
  Click(surface_, 5, 5);
  EXPECT_EQ(page_taps_, 1);

  // A dialog that must be answered stays.
  const DialogId kept = surface_.ShowDialog(std::make_shared<Container>(std::make_shared<Spacer>(100, 50)), {false, nullptr});
  surface_.LayoutNow({600, 400});
  Click(surface_, 5, 5);
  EXPECT_TRUE(surface_.IsDialogShown(kept));
  EXPECT_TRUE(surface_.CloseDialog(kept));
  EXPECT_FALSE(surface_.CloseDialog(kept));
}

// A dialog's only button closes the dialog and then goes on with what it holds (what to do next),
// pressed with the mouse or the keyboard: nothing of the button goes before its press returns.
TEST_F(OverlayTest, AButtonThatClosesItsOwnDialogOutlivesItsPress) {
  struct Held {
    explicit Held(bool* g) : gone(g) {}
    ~Held() { *gone = true; }
    bool* gone;
  };
  for (const bool keyboard : {true, false}) {  // the keyboard first: a click leaves the pointer over the next button
    SCOPED_TRACE(keyboard ? "Tab and Return" : "click");
    bool gone = false, gone_during_press = true;
    DialogId id = 0;
    {
      auto button = std::make_shared<Button>("Aceptar", [this, &id, &gone, &gone_during_press,
                                                         held = std::make_shared<Held>(&gone)] {
        surface_.CloseDialog(id);
        gone_during_press = gone;
      });
      id = surface_.ShowDialog(std::make_shared<Container>(button, Container::CardStyle()), {false, nullptr});
      surface_.LayoutNow({600, 400});
      const Rect b = button->bounds();
      if (keyboard) {
        Press(surface_, VK_TAB);
        ASSERT_EQ(surface_.focused(), button.get());
      }
      button.reset();  // the dialog holds it alone
      if (keyboard) {
        Press(surface_, VK_RETURN);
      } else {
        Click(surface_, static_cast<int>(b.x + 5), static_cast<int>(b.y + 5));
      }
    }
    EXPECT_FALSE(surface_.IsDialogShown(id));
    EXPECT_FALSE(gone_during_press);
    EXPECT_TRUE(gone) << "released once the press is over";
  }
}

TEST_F(OverlayTest, BusyOverlayBlocksTapsAndKeys) {
  auto field = std::make_shared<TextField>();
  surface_.PushPage(field);
  surface_.LayoutNow({600, 400});
  Click(surface_, 20, 20);
  ASSERT_EQ(surface_.focused(), field.get());
  surface_.SetBusy(true);
  Type(surface_, L"x");
  Click(surface_, 20, 20);
  EXPECT_EQ(field->text(), "");
  surface_.SetBusy(false);
  Type(surface_, L"y");
  EXPECT_EQ(field->text(), "y");
}

TEST_F(OverlayTest, NoticeGoesAfterItsDurationAndANewOneReplacesIt) {
  surface_.ShowNotice("✅ 2 certificado(s) profesional(es) instalado(s)", 3000);
  ASSERT_EQ(host_.timers.size(), 1u);
  const auto first = host_.timers.begin()->first;
  EXPECT_EQ(host_.timers.at(first).interval_ms, 3000u);
  EXPECT_FALSE(host_.timers.at(first).repeating);
  EXPECT_TRUE(surface_.has_notice());

  surface_.ShowNotice("⚠️ Sesión expirada - por favor vuelve a iniciar sesión", 5000, NoticeKind::kError);
  EXPECT_EQ(host_.timers.count(first), 0u);  // the first notice's timer is gone with it
  ASSERT_EQ(host_.timers.size(), 1u);
  const auto second = host_.timers.begin()->first;
  EXPECT_EQ(host_.timers.at(second).interval_ms, 5000u);
  const int frames = host_.frame_requests;
  KelvaroFrame frame{nullptr, 600, 400, 2400, 1.0};
  std::vector<std::uint32_t> pixels(600 * 400);
  frame.pixels = pixels.data();
  surface_.Draw(frame);
  ASSERT_TRUE(host_.Fire(second));
  EXPECT_FALSE(surface_.has_notice());
  EXPECT_GT(host_.frame_requests, frames);  // the frame without it is asked for
  EXPECT_TRUE(host_.timers.empty());

  // The default duration when the screen names none.
  surface_.ShowNotice("Error al desactivar: x");
  EXPECT_EQ(host_.timers.begin()->second.interval_ms, kDefaultNoticeMs);
}

TEST_F(OverlayTest, SwitchAndDropdownAskTheirOwnerAndChangeOnlyWhenTold) {
  std::vector<bool> asked;
  auto toggle = std::make_shared<Switch>(true, [&](bool v) { asked.push_back(v); });
  int chosen = -1;
  auto language = std::make_shared<Dropdown>(std::vector<std::string>{"Castellano", "Euskara"}, 0, [&](int i) { chosen = i; });
  auto column = std::make_shared<Column>(WidgetList{toggle, language}, 10);
  column->SetCrossAlign(Align::kStart);
  surface_.PushPage(column);
  surface_.LayoutNow({600, 400});
  Click(surface_, 10, 10);
  EXPECT_EQ(asked, std::vector<bool>{false});
  EXPECT_TRUE(toggle->value());  // refused until the owner sets it
  toggle->SetValue(false);
  Click(surface_, 10, 10);
  EXPECT_EQ(asked, (std::vector<bool>{false, true}));

  const Rect d = language->bounds();
  Click(surface_, static_cast<int>(d.x + 10), static_cast<int>(d.y + 10));
  ASSERT_TRUE(language->open());
  surface_.LayoutNow({600, 400});
  // The list opens below with one row per entry; the second row chooses "Euskara".
  Click(surface_, static_cast<int>(d.x + 20), static_cast<int>(d.bottom() + 4 + 4 + 8 + 30));
  EXPECT_EQ(chosen, 1);
  EXPECT_FALSE(language->open());
  EXPECT_EQ(language->selected(), 0);
  // A tap outside an open list only closes it.
  Click(surface_, static_cast<int>(d.x + 10), static_cast<int>(d.y + 10));
  surface_.LayoutNow({600, 400});
  Click(surface_, 500, 350);
  EXPECT_FALSE(language->open());
  EXPECT_EQ(page_taps_, 0);
}

}  // namespace
}  // namespace kelvaro::widgets::test
