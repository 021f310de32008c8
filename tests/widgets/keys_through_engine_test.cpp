// The kit's keys as Windows delivers them: each key message sent to the engine's real view, with
// the lParam bits and the thread's keyboard state the system gives it, read by the view and handed
// to a surface. Alt with Space, Enter, a letter or a digit presses no kind of control; a key first
// seen already down (held into the window, or the keyboard's repeat) presses nothing; AltGr types
// the layout's characters into a field without taking them for Ctrl's shortcuts; a press of the
// pointer on an empty spot or a disabled control keeps the focus; and the focus the view had when
// another window took the keyboard comes back with it.
#include <gtest/gtest.h>
#include <windows.h>

#include <initializer_list>
#include <string>

#include "engine/view.h"
#include "widget_test_host.h"
#include "widgets/windows_services.h"

namespace kelvaro::widgets::test {
namespace {

constexpr int kWidth = 400, kHeight = 420;

// lParam of a key message: scan code, a repeat count of one and the flags.
struct KeyBits {
  UINT scan = 0;
  bool extended = false, alt = false, was_down = false, up = false;
};
LPARAM KeyData(KeyBits b) {
  LPARAM l = 1 | (static_cast<LPARAM>(b.scan) << 16);
  if (b.extended) l |= 1 << 24;
  if (b.alt) l |= 1 << 29;
  if (b.was_down || b.up) l |= 1 << 30;
  if (b.up) l |= static_cast<LPARAM>(1u << 31);
  return l;
}

class EngineView {
 public:
  EngineView() : view_(engine::View::Create(kWidth, kHeight)) {
    EXPECT_NE(view_, nullptr);
    if (view_) view_->SetInputHandler([this](const KelvaroInputEvent& e) { surface.HandleInput(e); });
  }
  ~EngineView() { Hold({}); }

  void Show(WidgetPtr page) {
    surface.PushPage(std::move(page));
    surface.LayoutNow({kWidth, kHeight});
  }
  void Send(UINT message, WPARAM wparam, LPARAM lparam) {
    if (view_) SendMessageW(view_->GetNativeWindow(), message, wparam, lparam);
  }
  // The thread's keyboard state while the next messages are handled, as the system keeps it.
  static void Hold(std::initializer_list<int> keys) {
    BYTE state[256] = {};
    for (const int k : keys) state[k] = 0x80;
    SetKeyboardState(state);
  }
  // Alt held, a key pressed and let go, Alt let go.
  void AltWith(WPARAM key, UINT scan) {
    Hold({VK_MENU, VK_LMENU});
    Send(WM_SYSKEYDOWN, VK_MENU, KeyData({.scan = 0x38, .alt = true}));
    Send(WM_SYSKEYDOWN, key, KeyData({.scan = scan, .alt = true}));
    Send(WM_SYSKEYUP, key, KeyData({.scan = scan, .alt = true, .up = true}));
    Hold({});
    Send(WM_KEYUP, VK_MENU, KeyData({.scan = 0x38, .up = true}));
  }
  // A key whose press the view never saw: its first message says it was down already.
  void HeldInto(WPARAM key, UINT scan, wchar_t typed) {
    Send(WM_KEYDOWN, key, KeyData({.scan = scan, .was_down = true}));
    Send(WM_CHAR, typed, KeyData({.scan = scan, .was_down = true}));
    Send(WM_KEYUP, key, KeyData({.scan = scan, .up = true}));
  }
  void Plain(WPARAM key, UINT scan) {
    Send(WM_KEYDOWN, key, KeyData({.scan = scan}));
    Send(WM_KEYUP, key, KeyData({.scan = scan, .up = true}));
  }
  // AltGr (or, with left_alt, Ctrl and the left Alt, which Windows types with as AltGr) with a
  // key that makes a character: the left Ctrl, then the right Alt, as the system sends AltGr.
  void ThirdLevel(WPARAM key, UINT scan, wchar_t typed, bool left_alt = false) {
    const int alt = left_alt ? VK_LMENU : VK_RMENU;
    Hold({VK_CONTROL, VK_LCONTROL});
    Send(WM_KEYDOWN, VK_CONTROL, KeyData({.scan = 0x1D}));
    Hold({VK_CONTROL, VK_LCONTROL, VK_MENU, alt});
    Send(WM_KEYDOWN, VK_MENU, KeyData({.scan = 0x38, .extended = !left_alt, .alt = true}));
    Send(WM_KEYDOWN, key, KeyData({.scan = scan, .alt = true}));
    Send(WM_CHAR, typed, KeyData({.scan = scan, .alt = true}));
    Send(WM_KEYUP, key, KeyData({.scan = scan, .alt = true, .up = true}));
    Hold({VK_MENU, alt});
    Send(WM_KEYUP, VK_CONTROL, KeyData({.scan = 0x1D, .alt = true, .up = true}));
    Hold({});
    Send(WM_KEYUP, VK_MENU, KeyData({.scan = 0x38, .extended = !left_alt, .up = true}));
  }
  void ClickAt(Point p) {
    const LPARAM at = MAKELPARAM(static_cast<int>(p.x), static_cast<int>(p.y));
    Send(WM_LBUTTONDOWN, MK_LBUTTON, at);
    Send(WM_LBUTTONUP, 0, at);
  }
  void TabTo(const Widget* w) {
    for (int i = 0; i < 12 && surface.focused() != w; ++i) Plain(VK_TAB, 0x0F);
  }

  TestHost host;
  Surface surface{host, SharedResources()};

 private:
  std::unique_ptr<engine::View> view_;
};

Point Centre(const Widget& w) { return {w.bounds().x + w.bounds().width / 2, w.bounds().y + w.bounds().height / 2}; }

TEST(KeysThroughTheEngineTest, AltKeysAndKeysHeldIntoTheWindowPressNoKindOfControl) {
  int acted = 0;
  auto button = std::make_shared<Button>("Desvincular", [&] { ++acted; });
  auto row = std::make_shared<Pressable>(std::make_shared<Text>("Informar de un problema"), [&] { ++acted; });
  auto toggle = std::make_shared<Switch>(true, [&](bool) { ++acted; });
  auto list = std::make_shared<Dropdown>(std::vector<std::string>{"Castellano", "Euskara"}, 0, [&](int) { ++acted; });
  auto field = std::make_shared<TextField>("Correo");
  auto column = std::make_shared<Column>(WidgetList{button, row, toggle, list, field}, 16);
  column->SetCrossAlign(Align::kStart);
  EngineView view;
  view.Show(column);

  struct Kind {
    const char* name;
    Widget* control;
    UINT press_key, press_scan;  // its own key, to show that the way in reaches it
  };
  const Kind kinds[] = {{"button", button.get(), VK_RETURN, 0x1C},
                        {"pressable row", row.get(), VK_SPACE, 0x39},
                        {"switch", toggle.get(), VK_SPACE, 0x39},
                        {"drop-down", list.get(), VK_RETURN, 0x1C}};
  struct Keys {
    const char* name;
    void (*send)(EngineView&);
  };
  const Keys keys[] = {
      {"Alt+Space", [](EngineView& v) { v.AltWith(VK_SPACE, 0x39); }},
      {"Alt+Enter", [](EngineView& v) { v.AltWith(VK_RETURN, 0x1C); }},
      {"Alt+D", [](EngineView& v) { v.AltWith('D', 0x20); }},
      {"Alt+1", [](EngineView& v) { v.AltWith('1', 0x02); }},
      {"Space first seen held", [](EngineView& v) { v.HeldInto(VK_SPACE, 0x39, L' '); }},
      {"Enter first seen held", [](EngineView& v) { v.HeldInto(VK_RETURN, 0x1C, L'\r'); }},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    view.TabTo(kind.control);
    ASSERT_EQ(view.surface.focused(), kind.control);
    for (const Keys& k : keys) {
      SCOPED_TRACE(k.name);
      k.send(view);
      EXPECT_EQ(acted, 0);
      EXPECT_FALSE(list->open());
      EXPECT_EQ(view.surface.focused(), kind.control);
    }
    view.Plain(kind.press_key, kind.press_scan);
    if (kind.control == list.get()) {
      ASSERT_TRUE(list->open());
      // Nor do they choose an entry of the open list.
      for (const Keys& k : keys) {
        SCOPED_TRACE(std::string("in the open list: ") + k.name);
        k.send(view);
        EXPECT_EQ(acted, 0);
        EXPECT_TRUE(list->open());
      }
      view.Plain(VK_ESCAPE, 0x01);
      ASSERT_FALSE(list->open());
    } else {
      EXPECT_EQ(acted, 1) << "its own key presses it";
      acted = 0;
    }
  }
  // Alt with a letter types nothing into a field either.
  view.TabTo(field.get());
  view.AltWith('D', 0x20);
  EXPECT_EQ(field->text(), "");
}

TEST(KeysThroughTheEngineTest, AltGrTypesTheLayoutsCharactersIntoAField) {
  auto field = std::make_shared<TextField>("Correo electrónico");
  EngineView view;
  view.Show(std::make_shared<Column>(WidgetList{field}));
  ASSERT_TRUE(WriteWindowsClipboardText(L"del portapapeles"));
  view.TabTo(field.get());
  ASSERT_EQ(view.surface.focused(), field.get());
  for (const wchar_t c : std::wstring(L"ane")) view.Send(WM_CHAR, c, 1);
  struct Row {
    const char* what;
    WPARAM key;
    UINT scan;
    wchar_t typed;
    bool left_alt;
    const char* text;
  };
  const Row rows[] = {
      {"AltGr+V types @ (not Ctrl+V's paste)", 'V', 0x2F, L'@', false, "ane@"},
      {"AltGr+A types its letter (not Ctrl+A's select all)", 'A', 0x1E, L'\u00E4', false, "ane@\u00E4"},
      {"AltGr+Q types a backslash", 'Q', 0x10, L'\\', false, "ane@\u00E4\\"},
      {"Ctrl with the left Alt, as Windows types with it", 'V', 0x2F, L'@', true, "ane@\u00E4\\@"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    view.ThirdLevel(r.key, r.scan, r.typed, r.left_alt);
    EXPECT_EQ(field->text(), r.text);
    EXPECT_EQ(ReadWindowsClipboardText(), std::wstring(L"del portapapeles")) << "the clipboard unused";
  }
  // Ctrl alone is the shortcut.
  EngineView::Hold({VK_CONTROL, VK_LCONTROL});
  view.Send(WM_KEYDOWN, VK_CONTROL, KeyData({.scan = 0x1D}));
  view.Send(WM_KEYDOWN, 'V', KeyData({.scan = 0x2F}));
  view.Send(WM_CHAR, 0x16, KeyData({.scan = 0x2F}));
  view.Send(WM_KEYUP, 'V', KeyData({.scan = 0x2F, .up = true}));
  EngineView::Hold({});
  view.Send(WM_KEYUP, VK_CONTROL, KeyData({.scan = 0x1D, .up = true}));
  EXPECT_EQ(field->text(), "ane@\u00E4\\@del portapapeles");
}

TEST(KeysThroughTheEngineTest, ThePointerAndOtherWindowsLeaveTheFocusWhereItWas) {
  auto first = std::make_shared<Button>("Primero", nullptr);
  auto second = std::make_shared<Button>("Segundo", nullptr);
  auto disabled = std::make_shared<Button>("Apagado", nullptr);
  disabled->SetEnabled(false);
  auto label = std::make_shared<Text>("Un texto");
  auto third = std::make_shared<Button>("Tercero", nullptr);
  auto column = std::make_shared<Column>(WidgetList{first, second, disabled, label, third}, 16);
  column->SetCrossAlign(Align::kStart);
  EngineView view;
  view.Show(column);
  view.TabTo(second.get());
  ASSERT_TRUE(second->ShowsFocus());

  struct Row {
    const char* where;
    Point at;
  };
  const Row rows[] = {{"an empty spot", {kWidth - 20, kHeight - 20}},
                      {"a disabled control", Centre(*disabled)},
                      {"a text", Centre(*label)}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.where);
    view.Plain(VK_SHIFT, 0x2A);  // a key shows the ring again
    view.ClickAt(r.at);
    EXPECT_EQ(view.surface.focused(), second.get()) << "the focus kept";
    EXPECT_FALSE(second->ShowsFocus()) << "the ring hidden";
  }
  view.Plain(VK_TAB, 0x0F);
  EXPECT_EQ(view.surface.focused(), third.get()) << "Tab goes on from the focus, past the disabled one";

  // Another window takes the keyboard (the sign-in window, say) and gives it back: the control
  // that had the focus has it again, with its ring, and Tab goes on from it.
  view.Send(WM_KILLFOCUS, 0, 0);
  EXPECT_EQ(view.surface.focused(), nullptr) << "no focus while the view lacks the keyboard";
  view.Send(WM_SETFOCUS, 0, 0);
  EXPECT_EQ(view.surface.focused(), third.get());
  EXPECT_TRUE(third->ShowsFocus());
  view.Plain(VK_TAB, 0x0F);
  EXPECT_EQ(view.surface.focused(), first.get());
}

}  // namespace
}  // namespace kelvaro::widgets::test
