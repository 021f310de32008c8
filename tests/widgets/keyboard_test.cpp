// The keyboard of each kind of control, with no program: on a page taller than its window, Tab
// and Shift+Tab reach the control in reading order (past a twin of it that cannot be used now)
// and wrap; the control is scrolled into view and shows the focus ring, which a press of the
// pointer does not leave; its own keys do what a tap does. Frames with the ring are saved in
// test-data/screenshots.
#include <gtest/gtest.h>
#include <windows.h>

#include "test_frame.h"
#include "widget_test_host.h"

namespace kelvaro::widgets::test {
namespace {

constexpr int kWidth = 400, kHeight = 300;

// What the controls were asked to do.
struct Probe {
  int presses = 0;
  std::vector<bool> toggles;
  std::vector<int> chosen;
  int confirms = 0, cancels = 0;
  std::shared_ptr<Button> confirm, cancel;
  DialogId dialog = 0;
};

struct Made {
  WidgetPtr control;
  // The same kind (or, where the kit has no disabled form of it, another control) that cannot be
  // used now: Tab passes it by.
  WidgetPtr unusable;
};

class KeyboardPage {
 public:
  void Show(Made made) {
    control = made.control;
    before = std::make_shared<Button>("Antes", nullptr);
    after = std::make_shared<Button>("Después", nullptr);
    column = std::make_shared<Column>(WidgetList{before, std::make_shared<Spacer>(0, 420), made.unusable, control, after}, 12);
    column->SetCrossAlign(Align::kStart);
    BoxStyle pad;
    pad.padding = Insets::All(8);
    view = std::make_shared<ScrollView>(std::make_shared<Container>(column, pad));
    surface.PushPage(view);
    surface.LayoutNow({kWidth, kHeight});
  }
  void Draw() { surface.Draw(frame.frame()); }
  // Wholly inside the page's view, as a person sees it.
  bool WhollyShown(Widget* w) const {
    const Rect& b = w->bounds();
    const Rect& room = view->bounds();
    return b.y >= room.y && b.bottom() <= room.bottom();
  }
  // The ring just outside the box (a text field's focus border on its edge): the accent's blue,
  // on one of the rows the 2-pixel line covers, wherever between pixels the box lies.
  bool RingAt(Widget* w, bool on_edge = false) const {
    const Rect& b = w->bounds();
    for (const float dy : on_edge ? std::vector<float>{0.5f, 1.5f} : std::vector<float>{-1, -2, -3}) {
      const std::uint32_t p = frame.At(b.x + b.width / 2, b.y + dy);
      if (static_cast<int>(p & 0xFF) - static_cast<int>(p >> 16) > 0x40) return true;
    }
    return false;
  }
  void ClickEmptySpot() { Click(surface, kWidth / 2, 100); }

  TestHost host;
  Surface surface{host, SharedResources()};
  Frame frame{kWidth, kHeight, 1.0};
  WidgetPtr control;
  std::shared_ptr<Button> before, after;
  std::shared_ptr<Column> column;
  std::shared_ptr<ScrollView> view;
};

void ClickOn(Surface& s, const Widget& w) {
  const Rect& b = w.bounds();
  Click(s, static_cast<int>(b.x + b.width / 2), static_cast<int>(b.y + b.height / 2));
}

void KeyDown(Surface& s, std::uint32_t key, std::uint32_t modifiers = 0, std::uint32_t flags = 0) {
  s.HandleInput(Key(key, true, modifiers, flags));
}
void KeyUp(Surface& s, std::uint32_t key, std::uint32_t modifiers = 0) { s.HandleInput(Key(key, false, modifiers)); }

// Space and Enter press; a key held down presses once, not again with the keyboard's repeat.
void PressKeys(KeyboardPage& page, Probe& probe) {
  Press(page.surface, VK_SPACE);
  EXPECT_EQ(probe.presses, 1);
  Press(page.surface, VK_RETURN);
  EXPECT_EQ(probe.presses, 2);
  KeyDown(page.surface, VK_SPACE);
  KeyDown(page.surface, VK_SPACE, 0, KELVARO_KEY_REPEAT);
  KeyDown(page.surface, VK_SPACE, 0, KELVARO_KEY_REPEAT);
  KeyUp(page.surface, VK_SPACE);
  EXPECT_EQ(probe.presses, 3);
}

struct KindCase {
  const char* kind;
  std::function<Made(Probe&, Surface&)> make;
  std::function<void(KeyboardPage&, Probe&)> keys;
  // A text field shows its focus border whichever way it got the focus.
  bool field = false;
};

TEST(WidgetKeyboardTest, EachKindOfControlFromTheKeyboard) {
  const KindCase cases[] = {
      {"button",
       [](Probe& p, Surface&) {
         auto off = std::make_shared<Button>("Apagado", [&p] { p.presses += 100; });
         off->SetEnabled(false);
         return Made{std::make_shared<Button>("Pulsar", [&p] { ++p.presses; }), off};
       },
       PressKeys},
      {"pressable row",
       [](Probe& p, Surface&) {
         auto row = [](const char* text) {
           BoxStyle pad;
           pad.padding = Insets::Symmetric(8, 10);
           return std::make_shared<Container>(std::make_shared<Text>(text), pad);
         };
         auto off = std::make_shared<Pressable>(row("Fila apagada"), [&p] { p.presses += 100; });
         off->SetEnabled(false);
         auto on = std::make_shared<Pressable>(row("Informar de un problema"), [&p] { ++p.presses; });
         on->SetHoverBackground(colors::kAccentLight, 6);
         return Made{on, off};
       },
       PressKeys},
      {"switch",
       [](Probe& p, Surface&) {
         auto off = std::make_shared<Switch>(true, [&p](bool v) { p.toggles.push_back(!v); });
         off->SetEnabled(false);
         return Made{std::make_shared<Switch>(true, [&p](bool v) { p.toggles.push_back(v); }), off};
       },
       [](KeyboardPage& page, Probe& p) {
         auto& toggle = static_cast<Switch&>(*page.control);
         Press(page.surface, VK_SPACE);
         EXPECT_EQ(p.toggles, std::vector<bool>{false});
         EXPECT_TRUE(toggle.value()) << "refused until the owner sets it, as a tap";
         toggle.SetValue(false);
         Press(page.surface, VK_SPACE);
         EXPECT_EQ(p.toggles, (std::vector<bool>{false, true}));
         Press(page.surface, VK_RETURN);  // not a switch's key
         EXPECT_EQ(p.toggles.size(), 2u);
       }},
      {"drop-down",
       [](Probe& p, Surface&) {
         auto busy = std::make_shared<Button>("Ocupado", [&p] { p.chosen.push_back(100); });
         busy->SetBusy(true);
         return Made{std::make_shared<Dropdown>(std::vector<std::string>{"Castellano", "Euskara", "Galego"}, 0,
                                                [&p](int i) { p.chosen.push_back(i); }),
                     busy};
       },
       [](KeyboardPage& page, Probe& p) {
         auto& list = static_cast<Dropdown&>(*page.control);
         Surface& s = page.surface;
         Press(s, VK_SPACE);
         ASSERT_TRUE(list.open());
         EXPECT_EQ(list.highlighted(), 0) << "the chosen entry";
         Press(s, VK_DOWN);
         Press(s, VK_DOWN);
         Press(s, VK_DOWN);  // no further than the last
         Press(s, VK_UP);
         EXPECT_EQ(list.highlighted(), 1);
         page.surface.LayoutNow({kWidth, kHeight});
         page.Draw();
         page.frame.Save("widgets_keyboard_dropdown_open.png");
         Press(s, VK_RETURN);
         EXPECT_EQ(p.chosen, std::vector<int>{1});
         EXPECT_FALSE(list.open());
         EXPECT_EQ(s.focused(), &list) << "the list gives the focus back";
         // Alt+Down opens it too; Escape closes it unchanged.
         KeyDown(s, VK_MENU, KELVARO_MODIFIER_LEFT_ALT);
         KeyDown(s, VK_DOWN, KELVARO_MODIFIER_LEFT_ALT);
         KeyUp(s, VK_DOWN, KELVARO_MODIFIER_LEFT_ALT);
         KeyUp(s, VK_MENU);
         ASSERT_TRUE(list.open());
         Press(s, VK_DOWN);
         Press(s, VK_ESCAPE);
         EXPECT_FALSE(list.open());
         EXPECT_EQ(p.chosen, std::vector<int>{1});
         EXPECT_EQ(s.focused(), &list);
         // Enter opens it; Tab closes it unchanged and goes on.
         Press(s, VK_RETURN);
         ASSERT_TRUE(list.open());
         Press(s, VK_TAB);
         EXPECT_FALSE(list.open());
         EXPECT_EQ(p.chosen, std::vector<int>{1});
         EXPECT_EQ(s.focused(), page.after.get());
         Press(s, VK_TAB, false, true);
       }},
      {"text field",
       [](Probe&, Surface&) {
         auto off = std::make_shared<TextField>("Apagado");
         off->SetEnabled(false);
         return Made{std::make_shared<TextField>("Nombre"), off};
       },
       [](KeyboardPage& page, Probe&) {
         auto& field = static_cast<TextField&>(*page.control);
         Type(page.surface, L"Ane");
         EXPECT_EQ(field.text(), "Ane");
         const float offset = page.view->offset();
         Press(page.surface, VK_UP);  // the field's own key: the page stays
         EXPECT_EQ(page.view->offset(), offset);
       },
       true},
      {"scroll view",
       [](Probe& p, Surface&) {
         auto off = std::make_shared<Pressable>(std::make_shared<Text>("Sin acción"), [&p] { ++p.presses; });
         off->SetEnabled(false);
         return Made{std::make_shared<Button>("En la página", nullptr), off};
       },
       [](KeyboardPage& page, Probe&) {
         ScrollView& view = *page.view;
         const float revealed = view.offset();
         ASSERT_GT(revealed, 0) << "scrolled to the control";
         Press(page.surface, VK_HOME);
         EXPECT_EQ(view.offset(), 0);
         Press(page.surface, VK_NEXT);
         EXPECT_EQ(view.offset(), kHeight - 40) << "a page less a line";
         Press(page.surface, VK_UP);
         EXPECT_EQ(view.offset(), kHeight - 80);
         Press(page.surface, VK_END);
         const float end = view.offset();
         EXPECT_GT(end, revealed) << "the end, past the control";
         EXPECT_TRUE(page.WhollyShown(page.after.get()));
         Press(page.surface, VK_PRIOR);
         EXPECT_EQ(view.offset(), end - (kHeight - 40));
         Press(page.surface, VK_DOWN);
         EXPECT_EQ(view.offset(), end - (kHeight - 80));
         // With nothing focused the page keys scroll the page too.
         page.surface.Focus(nullptr);
         Press(page.surface, VK_END);
         EXPECT_EQ(view.offset(), end);
         Press(page.surface, VK_TAB);
         Press(page.surface, VK_TAB, false, true);
         Press(page.surface, VK_TAB, false, true);
       }},
      {"dialog",
       [](Probe& p, Surface& s) {
         auto off = std::make_shared<Button>("Apagado", nullptr);
         off->SetEnabled(false);
         // Opens, over the page, a dialog taller than the window with cancel and its default
         // button at its end.
         auto opener = std::make_shared<Button>("Abrir", [&p, &s] {
           p.cancel = std::make_shared<Button>("Cancelar", [&p, &s] {
             ++p.cancels;
             s.CloseDialog(p.dialog);
           }, ButtonKind::kText);
           p.confirm = std::make_shared<Button>("Confirmar", [&p, &s] {
             ++p.confirms;
             s.CloseDialog(p.dialog);
           });
           auto content = std::make_shared<Container>(
               std::make_shared<Column>(WidgetList{std::make_shared<Text>("¿Seguro?"), std::make_shared<Spacer>(0, 300),
                                                   std::make_shared<Row>(WidgetList{p.cancel, p.confirm}, 12)},
                                        12),
               Container::CardStyle());
           DialogOptions options;
           options.initial_focus = p.confirm;
           options.cancel = p.cancel;
           p.dialog = s.ShowDialog(content, options);
         });
         return Made{opener, off};
       },
       [](KeyboardPage& page, Probe& p) {
         Surface& s = page.surface;
         Press(s, VK_SPACE);
         ASSERT_TRUE(s.IsDialogShown(p.dialog));
         s.LayoutNow({kWidth, kHeight});
         EXPECT_EQ(s.focused(), p.confirm.get()) << "on its default button";
         EXPECT_TRUE(p.confirm->ShowsFocus());
         EXPECT_LE(p.confirm->bounds().bottom(), kHeight - 24) << "scrolled into the dialog's room";
         page.Draw();
         EXPECT_TRUE(page.RingAt(p.confirm.get()));
         page.frame.Save("widgets_keyboard_dialog.png");
         // Tab stays inside the dialog.
         Press(s, VK_TAB);
         EXPECT_EQ(s.focused(), p.cancel.get());
         Press(s, VK_TAB);
         EXPECT_EQ(s.focused(), p.confirm.get());
         Press(s, VK_TAB, false, true);
         EXPECT_EQ(s.focused(), p.cancel.get());
         // Escape is its cancel; the focus goes back to what opened it.
         Press(s, VK_ESCAPE);
         EXPECT_FALSE(s.IsDialogShown(p.dialog));
         EXPECT_EQ(p.cancels, 1);
         EXPECT_EQ(p.confirms, 0);
         EXPECT_EQ(s.focused(), page.control.get());
         EXPECT_TRUE(page.control->ShowsFocus());
         // Enter opens it again and presses its default button.
         Press(s, VK_RETURN);
         Press(s, VK_RETURN);
         EXPECT_FALSE(s.IsDialogShown(p.dialog));
         EXPECT_EQ(p.confirms, 1);
         EXPECT_EQ(s.focused(), page.control.get());
         // Opened by the pointer, it has the focus on its default button without a ring; a
         // dialog whose cancel is gone (at work) does not go with Escape.
         s.LayoutNow({kWidth, kHeight});
         ClickOn(s, *page.control);
         ASSERT_TRUE(s.IsDialogShown(p.dialog));
         EXPECT_EQ(s.focused(), p.confirm.get());
         EXPECT_FALSE(p.confirm->ShowsFocus());
         p.cancel->SetVisible(false);
         Press(s, VK_ESCAPE);
         EXPECT_TRUE(s.IsDialogShown(p.dialog));
         EXPECT_TRUE(s.CloseDialog(p.dialog));
       }},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.kind);
    Probe probe;
    KeyboardPage page;
    Made made = c.make(probe, page.surface);
    Widget* unusable = made.unusable.get();
    page.Show(std::move(made));
    Surface& s = page.surface;
    Widget* control = page.control.get();
    const std::string name = std::string("widgets_keyboard_") + c.kind;

    // From nothing focused (a page just shown, which a click on an empty spot leaves so), Tab goes
    // in reading order, past what cannot be used now, and brings the control below the window's
    // end into view.
    page.ClickEmptySpot();
    ASSERT_EQ(s.focused(), nullptr);
    Press(s, VK_TAB);
    EXPECT_EQ(s.focused(), page.before.get());
    Press(s, VK_TAB);
    ASSERT_EQ(s.focused(), control);
    EXPECT_NE(s.focused(), unusable);
    EXPECT_TRUE(page.WhollyShown(control)) << control->bounds().y << " in " << page.view->offset();
    EXPECT_TRUE(control->ShowsFocus());
    page.Draw();
    EXPECT_TRUE(page.RingAt(control, c.field));
    page.frame.Save((name + ".png").c_str());
    // On, wrapping at the end and at the start; Shift+Tab back.
    Press(s, VK_TAB);
    EXPECT_EQ(s.focused(), page.after.get());
    Press(s, VK_TAB);
    EXPECT_EQ(s.focused(), page.before.get());
    EXPECT_TRUE(page.WhollyShown(page.before.get()));
    Press(s, VK_TAB, false, true);
    EXPECT_EQ(s.focused(), page.after.get());
    Press(s, VK_TAB, false, true);
    EXPECT_EQ(s.focused(), control);
    // The busy overlay takes every key.
    s.SetBusy(true);
    Press(s, VK_TAB);
    s.SetBusy(false);
    EXPECT_EQ(s.focused(), control);

    c.keys(page, probe);
    ASSERT_EQ(s.focused(), control);

    // A press of the pointer focuses it without a ring (let go elsewhere: nothing is tapped);
    // a text field shows its focus all the same.
    page.ClickEmptySpot();
    s.LayoutNow({kWidth, kHeight});
    const Point centre{control->bounds().x + control->bounds().width / 2, control->bounds().y + control->bounds().height / 2};
    s.HandleInput(Down(static_cast<int>(centre.x), static_cast<int>(centre.y)));
    s.HandleInput(Up(5, 5));
    EXPECT_EQ(s.focused(), control);
    EXPECT_FALSE(control->ShowsFocus());
    page.Draw();
    EXPECT_EQ(page.RingAt(control, c.field), c.field);
    if (c.field) {
      EXPECT_TRUE(control->IsFocused());
    }
    page.frame.Save((name + "_pointer.png").c_str());
  }
}

}  // namespace
}  // namespace kelvaro::widgets::test
