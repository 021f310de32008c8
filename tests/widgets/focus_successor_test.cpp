// The focus of a control that its screen makes anew (a slot given a new child after a load, a
// page rebuilt for another language): the control made in its place with the same focus key
// takes the focus over, the ring as it was, whether it was focused, kept aside under a dialog or
// kept while the view had no keyboard; one without a key leaves nothing focused.
#include <gtest/gtest.h>

#include "widget_test_host.h"

namespace kelvaro::widgets::test {
namespace {

enum class While { kFocused, kUnderADialog, kViewAway };

struct SuccessorCase {
  const char* name;
  While when;
  const char* key;  // of the control and of the one made in its place
  bool successor_focused;
};

KelvaroInputEvent Event(KelvaroInputKind kind) {
  KelvaroInputEvent event{};
  event.kind = kind;
  return event;
}

TEST(FocusSuccessorTest, AControlMadeAnewWithItsKeyTakesTheFocusOver) {
  const SuccessorCase cases[] = {
      {"focused, with a key", While::kFocused, "card", true},
      {"focused, without a key", While::kFocused, "", false},
      {"under a dialog, with a key", While::kUnderADialog, "card", true},
      {"under a dialog, without a key", While::kUnderADialog, "", false},
      {"view away, with a key", While::kViewAway, "card", true},
      {"view away, without a key", While::kViewAway, "", false},
  };
  for (const SuccessorCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    Surface surface{host, SharedResources()};
    auto first = std::make_shared<Button>("Primero", [] {});
    auto made = [&] {
      auto button = std::make_shared<Button>("Tarjeta", [] {});
      button->SetFocusKey(c.key);
      return button;
    };
    auto slot = std::make_shared<Slot>(made());
    // Another control of another key, which the successor must not be confused with.
    auto other = std::make_shared<Button>("Otro", [] {});
    other->SetFocusKey("other");
    surface.PushPage(std::make_shared<Column>(WidgetList{first, slot, other}, 8));
    surface.LayoutNow({400, 300});
    Press(surface, VK_TAB);
    Press(surface, VK_TAB);
    ASSERT_EQ(surface.focus().focused(), slot->child());
    ASSERT_TRUE(surface.focus().ring_visible());

    DialogId dialog = 0;
    if (c.when == While::kUnderADialog) {
      dialog = surface.ShowDialog(std::make_shared<Button>("Aceptar", [] {}));
      surface.LayoutNow({400, 300});
    }
    if (c.when == While::kViewAway) surface.HandleInput(Event(KELVARO_INPUT_FOCUS_LOST));
    slot->SetChild(made());
    surface.LayoutNow({400, 300});
    if (c.when == While::kUnderADialog) {
      ASSERT_TRUE(surface.CloseDialog(dialog));
      surface.LayoutNow({400, 300});
    }
    if (c.when == While::kViewAway) {
      EXPECT_EQ(surface.focus().focused(), nullptr) << "the view has no keyboard";
      surface.HandleInput(Event(KELVARO_INPUT_FOCUS_GAINED));
    }

    EXPECT_EQ(surface.focus().focused(), c.successor_focused ? slot->child() : nullptr);
    if (c.successor_focused) {
      EXPECT_TRUE(surface.focus().ring_visible());
      // Tab goes on from where the person was.
      Press(surface, VK_TAB);
      EXPECT_EQ(surface.focus().focused(), other.get());
    }
  }
}

}  // namespace
}  // namespace kelvaro::widgets::test
