// A person's clicks and keys on the page as a browser has them: a label's click acts on its
// control, a click on the part of a control that shows acts on it, Enter on a check box sends
// the form, Ctrl+A and Ctrl+Backspace edit a field, the page itself scrolls by its keys, and
// nothing takes a password out of its field to the clipboard.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "browser/page_form_state.h"
#include "browser_test_fixture.h"
#include "core/encoding.h"
#include "support/mouse_input.h"
#include "support/screenshot.h"
#include "support/test_env.h"

namespace kelvaro::browser {
namespace {

POINT Middle(const RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

class PageInputTest : public BrowserTest {
 protected:
  HWND View() const { return controller_->ViewWindow(); }
  // A click on a child of the view at `x` from its left edge (negative: from its right edge),
  // half way down.
  void ClickChild(HWND child, int x) {
    const RECT r = RectIn(View(), child);
    test::ClickAt(View(), {x >= 0 ? r.left + x : r.right + x, (r.top + r.bottom) / 2});
  }
  void PressCtrl(WORD key) { test::PressKey(host_, key, false, true); }
  // Sends the form with Enter from where the focus is, and the body the service received.
  std::string SentBody(const std::function<void()>& send) {
    const size_t before = completed_.size();
    send();
    if (!PumpMessagesUntil([&] { return completed_.size() > before; }, 5000)) return "(nothing sent)";
    const auto records = service_->Records();
    return records.empty() ? "(no request)" : records.back()["body"].get<std::string>();
  }
  bool LoadPage(const std::string& html) {
    if (!service_->SetModes(json::array({Respond("/page", 200, html), Respond("/sent", 200, "<p>Enviado</p>")}))) {
      return false;
    }
    if (!NavigateAndWait("/page")) return false;
    test::PumpMessagesFor(150);
    return service_->ClearRecords();
  }
  int ScrollPos() const { return GetScrollPos(View(), SB_VERT); }
};

// A click on a field's label focuses the field with the caret at the end of its text, also when
// the other field has autofocus; a click on a check box's label, before or after the box, toggles
// it.
TEST_F(PageInputTest, AClickOnALabelActsOnItsControl) {
  const auto page = [](bool user_autofocus) {
    return std::string("<form method=post action=/sent><label>Usuario <input name=user") +
           (user_autofocus ? " autofocus" : "") + "></label><label for=p>Contrase\xC3\xB1" "a</label>"
           "<input type=password id=p name=pass value=ab" + (user_autofocus ? "" : " autofocus") + ">"
           "<label><input type=checkbox name=keep> Recordarme</label>"
           "<label for=news>Avisos</label><input type=checkbox id=news name=news>"
           "<input type=submit name=go value=Entrar></form>";
  };
  struct Case {
    const char* name;
    std::function<void()> steps;
    std::string body;
    bool user_autofocus = true;  // else the password has it
  };
  const auto labels = [this] { return Children(View(), L"STATIC"); };
  const auto buttons = [this] { return Children(View(), L"BUTTON"); };
  const Case cases[] = {
      {"the password's label, then typing",
       [&] { ClickChild(labels()[1].first, 20); Apply(Type(L"cd")); },
       "user=&pass=abcd&go=Entrar"},
      {"the user name's label, then typing",
       [&] { ClickChild(labels()[0].first, 20); Apply(Type(L"ane")); },
       "user=ane&pass=ab&go=Entrar", false},
      {"the text of a box inside its label", [&] { ClickChild(buttons()[0].first, -8); },
       "user=&pass=ab&keep=on&go=Entrar"},
      {"the text of a box's label before it", [&] { ClickChild(buttons()[1].first, 8); },
       "user=&pass=ab&news=on&go=Entrar"},
  };
  ShowHost();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(LoadPage(page(c.user_autofocus)));
    ASSERT_EQ(labels().size(), 2u);
    ASSERT_EQ(buttons().size(), 3u);
    c.steps();
    EXPECT_EQ(SentBody([&] { ClickChild(buttons()[2].first, 20); }), c.body);
  }
}

// A page scrolled so that a check box or the button that sends the form only partly shows at
// its lower edge: a press and release on the part that shows, 2 pixels above the window's edge,
// acts on it, at 100 % and 200 %; the page does not scroll under the pointer.
TEST_F(PageInputTest, AClickOnThePartOfAControlThatShowsActsOnIt) {
  std::string page = "<h1>Condiciones</h1>";
  for (int i = 1; i <= 24; ++i) page += "<p>Linea " + std::to_string(i) + " de las condiciones</p>";
  page += "<form method=post action=/sent><label><input type=checkbox name=keep> Recordarme</label>"
          "<input type=submit name=go value=Aceptar></form>";
  ShowHost();
  for (const UINT dpi : {96u, 192u}) {
    for (const bool box : {true, false}) {
      SCOPED_TRACE(testing::Message() << dpi << (box ? " the box" : " the button"));
      SetScale(dpi);
      ASSERT_TRUE(LoadPage(page));
      const HWND target = Children(View(), L"BUTTON")[box ? 0 : 1].first;
      // The page focused by a click on its heading, then scrolled a line at a time until the
      // control's top shows.
      test::ClickAt(View(), {20, 20});
      ASSERT_EQ(GetFocus(), View());
      RECT client{};
      GetClientRect(View(), &client);
      for (int i = 0; i < 200 && RectIn(View(), target).top >= client.bottom - 4; ++i) Apply(Key(VK_DOWN));
      const RECT shown = RectIn(View(), target);
      ASSERT_LT(shown.top, client.bottom);
      ASSERT_GT(shown.bottom, client.bottom) << "the control shows only in part";
      const std::wstring shot = std::wstring(L"browser-partly-shown-") + (box ? L"box-" : L"button-") +
                                std::to_wstring(dpi * 100 / 96);
      EXPECT_TRUE(test::SaveDrawnPng(View(), ScreenshotPath((shot + L"-before.png").c_str())));
      const int scroll = ScrollPos();
      const POINT point{shown.left + (box ? 8 * static_cast<int>(dpi) / 96 : (shown.right - shown.left) / 2),
                        client.bottom - 2};
      if (box) {
        test::ClickAt(View(), point);
        EXPECT_EQ(SendMessageW(target, BM_GETCHECK, 0, 0), BST_CHECKED);
        EXPECT_EQ(ScrollPos(), scroll) << "the mouse's focus scrolls nothing";
        EXPECT_TRUE(test::SaveDrawnPng(View(), ScreenshotPath((shot + L"-after.png").c_str())));
        EXPECT_EQ(SentBody([&] { Apply(Key(VK_RETURN)); }), "keep=on&go=Aceptar");
      } else {
        EXPECT_EQ(SentBody([&] { test::ClickAt(View(), point); }), "go=Aceptar");
        EXPECT_TRUE(test::SaveDrawnPng(View(), ScreenshotPath((shot + L"-after.png").c_str())));
      }
    }
  }
  RestoreWindow();
}

// Enter on a focused check box sends the form through its default button, as Enter in a field
// does, and nothing when that button is disabled.
TEST_F(PageInputTest, EnterOnACheckBoxSendsTheFormThroughItsDefaultButton) {
  ShowHost();
  for (const bool disabled : {false, true}) {
    SCOPED_TRACE(disabled ? "disabled" : "enabled");
    ASSERT_TRUE(LoadPage(std::string("<form method=post action=/sent><label>Usuario <input name=user></label>"
                                     "<label><input type=checkbox name=keep> Recordarme</label>"
                                     "<input type=submit name=go value=Entrar") +
                         (disabled ? " disabled" : "") + "></form>"));
    Apply(Key(VK_TAB));
    Apply(Type(L"ane"));
    Apply(Key(VK_TAB));
    Apply(Key(VK_SPACE));
    ASSERT_EQ(GetFocus(), Children(View(), L"BUTTON")[0].first);
    const std::string body = SentBody([&] { Apply(Key(VK_RETURN)); });
    EXPECT_EQ(body, disabled ? "(nothing sent)" : "user=ane&keep=on&go=Entrar");
  }
}

// Ctrl+A selects all of a field, so that what is typed next takes its place; Ctrl+Backspace
// deletes the word before the caret, and in a password field all before it. AltGr+A (Ctrl+Alt)
// selects nothing: on some keyboards it types a letter.
TEST_F(PageInputTest, CtrlAAndCtrlBackspaceEditAField) {
  const std::string page =
      "<form method=post action=/sent><label>Usuario <input name=user value=\"ane garcia  \"></label>"
      "<label>Clave <input type=password name=pass value=\"kelvaro 1234\"></label>"
      "<input type=submit name=go value=Entrar></form>";
  struct Case {
    const char* name;
    size_t label;
    std::vector<Step> keys;  // Ctrl held for each key
    const wchar_t* typed;
    std::string body;
    bool alt = false;  // and Alt: AltGr
  };
  const Case cases[] = {
      {"Ctrl+A, typing in the user name", 0, {Key('A')}, L"luis", "user=luis&pass=kelvaro+1234&go=Entrar"},
      {"Ctrl+A, typing in the password", 1, {Key('A')}, L"kelvaro", "user=ane+garcia++&pass=kelvaro&go=Entrar"},
      {"Ctrl+Backspace in the user name", 0, {Key(VK_BACK)}, L"", "user=ane+&pass=kelvaro+1234&go=Entrar"},
      {"Ctrl+Backspace twice in the user name", 0, {Key(VK_BACK), Key(VK_BACK)}, L"x",
       "user=x&pass=kelvaro+1234&go=Entrar"},
      {"Ctrl+Backspace in the password", 1, {Key(VK_BACK)}, L"ab", "user=ane+garcia++&pass=ab&go=Entrar"},
      {"AltGr+A, then its letter, in the user name", 0, {Key('A')}, L"\x00E1",
       "user=ane+garcia++%C3%A1&pass=kelvaro+1234&go=Entrar", true},
  };
  ShowHost();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(LoadPage(page));
    ClickChild(Children(View(), L"STATIC")[c.label].first, 10);  // the caret at the end
    for (const Step& key : c.keys) test::PressKey(host_, key.key, false, true, c.alt);
    Apply(Type(c.typed));
    EXPECT_EQ(SentBody([&] { Apply(Key(VK_RETURN)); }), c.body);
  }
}

// With the page itself focused (a click on its text), its keys scroll it; a field keeps its own.
TEST_F(PageInputTest, ThePageItselfScrollsByItsKeys) {
  std::string page = "<h1>Condiciones</h1><form method=post action=/sent><label>Usuario <input name=user value=ane></label>"
                     "<input type=submit name=go value=Entrar></form>";
  for (int i = 1; i <= 80; ++i) page += "<p>Linea " + std::to_string(i) + " de las condiciones</p>";
  ShowHost();
  for (const UINT dpi : {96u, 192u}) {
    SCOPED_TRACE(dpi);
    SetScale(dpi);
    ASSERT_TRUE(LoadPage(page));
    RECT client{};
    GetClientRect(View(), &client);
    SCROLLINFO info{sizeof info, SIF_ALL};
    GetScrollInfo(View(), SB_VERT, &info);
    const int line = 20 * static_cast<int>(dpi) / 96;
    const int step = client.bottom - line;
    const int bottom = info.nMax + 1 - static_cast<int>(info.nPage);
    ASSERT_GT(bottom, 2 * step) << "the page is more than two pages long";

    test::ClickAt(View(), {client.right - 40, 10});  // beside the heading
    ASSERT_EQ(GetFocus(), View());
    struct Row {
      const char* key;
      Step step;
      int position;
    };
    const Row rows[] = {
        {"Page Down", Key(VK_NEXT), step},     {"Space", Key(VK_SPACE), 2 * step},
        {"Shift+Space", ShiftKey(VK_SPACE), step}, {"Page Up", Key(VK_PRIOR), 0},
        {"End", Key(VK_END), bottom},          {"Up", Key(VK_UP), bottom - line},
        {"Home", Key(VK_HOME), 0},             {"Down", Key(VK_DOWN), line},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.key);
      Apply(row.step);
      EXPECT_EQ(ScrollPos(), row.position);
      EXPECT_EQ(GetFocus(), View());
    }
    // In the field: Home and End move its caret, and the page stays.
    Apply(Key(VK_HOME));
    const HWND field = Children(View(), L"EDIT")[0].first;
    ClickChild(Children(View(), L"STATIC")[0].first, 10);
    ASSERT_EQ(GetFocus(), field);
    Apply(Key(VK_HOME));
    Apply(Type(L"x"));
    Apply(Key(VK_END));
    EXPECT_EQ(ScrollPos(), 0);
    EXPECT_EQ(SentBody([&] { Apply(Key(VK_RETURN)); }), "user=xane&go=Entrar");
  }
  RestoreWindow();
}

// The page of the focus and pointer table: a search field outside any form, a form whose fields
// each have a label above them, a paragraph between the user name and the password, a check
// box's label apart from its box, the conditions between the password and the rest of the form,
// and a notice below it, so that the page scrolls.
std::string FocusPage() {
  std::string page =
      "<h1>Acceso</h1><label>Buscar en la ayuda <input name=q></label>"
      "<form method=post action=/sent><label for=u>Usuario</label><input id=u name=user>"
      "<p>Escriba su DNI sin guiones</p>"
      "<label for=p>Contrase\xC3\xB1" "a</label><input type=password id=p name=pass>"
      "<p><label for=news>Avisos por correo</label></p>";
  for (int i = 1; i <= 16; ++i) page += "<p>Condici\xC3\xB3n " + std::to_string(i) + " del servicio</p>";
  page += "<label for=c>C\xC3\xB3" "digo de verificaci\xC3\xB3n</label><input id=c name=code>"
          "<label><input type=checkbox name=keep> Recordarme</label><input type=checkbox id=news name=news>"
          "<input type=submit name=go value=Entrar></form>";
  for (int i = 1; i <= 10; ++i) page += "<p>Aviso " + std::to_string(i) + ": el servicio se detiene de noche</p>";
  return page;
}

// A page whose autofocus field lies below the window's lower edge, after the button that sends
// its form.
std::string AutofocusPage() {
  std::string page =
      "<h1>Acceso</h1><form method=post action=/sent><label for=u>Usuario</label><input id=u name=user value=ane>"
      "<input type=submit name=go value=Entrar>";
  for (int i = 1; i <= 13; ++i) page += "<p>Condici\xC3\xB3n " + std::to_string(i) + " del servicio</p>";
  return page + "<label for=c>C\xC3\xB3" "digo</label><input id=c name=code autofocus></form>";
}

// A window of the test's own, put to the front as another program's window would be.
class OtherWindow {
 public:
  OtherWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KelvaroOtherProgram";
    RegisterClassW(&wc);
    window_ = CreateWindowExW(0, wc.lpszClassName, L"otro programa", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 700, 100, 300,
                              200, nullptr, nullptr, wc.hInstance, nullptr);
  }
  ~OtherWindow() { DestroyWindow(window_); }
  OtherWindow(const OtherWindow&) = delete;
  OtherWindow& operator=(const OtherWindow&) = delete;
  // To the front: the host is left inactive, without the focus.
  bool ToFront() {
    SetForegroundWindow(window_);
    return PumpMessagesUntil([&] { return GetForegroundWindow() == window_ && GetFocus() == window_; }, 5000);
  }

 private:
  HWND window_ = nullptr;
};

// Each row: a set-up, a person's action, and what must follow, with the body that the identity
// service received where the form is sent. Every row starts on the page freshly loaded at its top,
// the host active, nothing focused.
TEST_F(PageInputTest, FocusAndPointer) {
  const auto child = [this](const wchar_t* window_class, const std::wstring& starts) {
    for (const auto& [window, text] : Children(View(), window_class)) {
      if (text.starts_with(starts)) return window;
    }
    ADD_FAILURE() << "no child that reads " << WideToUtf8(starts);
    return HWND{};
  };
  const auto label = [&](const wchar_t* text) { return child(L"STATIC", text); };
  const auto field = [this](size_t i) { return Children(View(), L"EDIT")[i].first; };  // q, user, pass, code
  const auto box = [this](size_t i) { return Children(View(), L"BUTTON")[i].first; };    // keep, news, go
  const auto client = [this] {
    RECT r{};
    GetClientRect(View(), &r);
    return r;
  };
  // The scroll bar's arrow pressed until `shown` holds.
  const auto scroll_until = [&](const std::function<bool()>& shown) {
    for (int i = 0; i < 200 && !shown(); ++i) SendMessageW(View(), WM_VSCROLL, SB_LINEDOWN, 0);
    return shown();
  };
  const auto on_screen = [&](HWND control) {
    const RECT r = RectIn(View(), control);
    return r.top >= 0 && r.bottom <= client().bottom;
  };
  // The name typed into the user name (reached by its label), the password after it by Tab.
  const auto fill = [&] {
    ClickChild(label(L"Usuario"), 10);
    Apply(Type(L"kelvaro"));
    Apply(Key(VK_TAB));
    Apply(Type(L"secreto"));
  };
  // A click on the paragraph between the user name and the password's label.
  const auto click_between_the_fields = [&] {
    test::ClickAt(View(), {client().right - 60, (RectIn(View(), field(1)).bottom + RectIn(View(), label(L"Contrase")).top) / 2});
  };
  // A click put into the system's input at a point of the view, and the body it sent.
  const auto system_click = [&](POINT point) {
    ClientToScreen(View(), &point);
    return SentBody([&] { test::SystemClickAt(point); });
  };
  const auto wait_focus = [&](HWND window) { return PumpMessagesUntil([&] { return GetFocus() == window; }, 5000); };
  OtherWindow other;

  struct Row {
    const char* name;
    std::function<void()> set_up;
    // The action, and the body sent by it or by Enter after it ("" when nothing is checked so).
    std::function<std::string()> act;
    std::string body;
  };
  const Row rows[] = {
      {"a click between the fields, then Tab, reaches the password",
       [&] {
         ClickChild(label(L"Usuario"), 10);
         Apply(Type(L"kelvaro"));
       },
       [&] {
         click_between_the_fields();
         EXPECT_EQ(GetFocus(), View());
         Apply(Key(VK_TAB));
         EXPECT_EQ(GetFocus(), field(2));
         Apply(Type(L"secreto"));
         return SentBody([&] { Apply(Key(VK_RETURN)); });
       },
       "user=kelvaro&pass=secreto&code=&go=Entrar"},
      {"a click between the fields, then Shift+Tab, reaches the user name with its text selected",
       [&] { fill(); },
       [&] {
         click_between_the_fields();
         Apply(ShiftKey(VK_TAB));
         EXPECT_EQ(GetFocus(), field(1));
         Apply(Type(L"ane"));
         return SentBody([&] { Apply(Key(VK_RETURN)); });
       },
       "user=ane&pass=secreto&code=&go=Entrar"},
      {"a click beside the password's label is a click on the page, then Tab",
       [&] { fill(); },
       [&] {
         const RECT r = RectIn(View(), label(L"Contrase"));
         test::ClickAt(View(), {r.right + 40, (r.top + r.bottom) / 2});
         EXPECT_EQ(GetFocus(), View()) << "the label takes clicks on its text only";
         Apply(Key(VK_TAB));
         Apply(Type(L"1234"));
         return SentBody([&] { Apply(Key(VK_RETURN)); });
       },
       "user=kelvaro&pass=1234&code=&go=Entrar"},
      {"scrolled away from the focused user name, the window inactive: a click on the partly shown button",
       [&] {
         fill();
         Apply(ShiftKey(VK_TAB));
         ASSERT_TRUE(scroll_until([&] { return RectIn(View(), box(2)).top < client().bottom - 4; }));
         ASSERT_GT(RectIn(View(), box(2)).bottom, client().bottom) << "the button shows only in part";
         ASSERT_LT(RectIn(View(), field(1)).bottom, 0) << "the user name has left the window";
         ASSERT_TRUE(other.ToFront());
         EXPECT_TRUE(test::SaveDrawnPng(View(), ScreenshotPath(L"browser-activating-click-before.png")));
       },
       [&] {
         const RECT r = RectIn(View(), box(2));
         return system_click({(r.left + r.right) / 2, (r.top + client().bottom) / 2});
       },
       "user=kelvaro&pass=secreto&code=&go=Entrar"},
      {"scrolled away from the focused user name, the window inactive: a click on the password's label",
       [&] {
         ClickChild(label(L"Usuario"), 10);
         Apply(Type(L"kelvaro"));
         ASSERT_TRUE(scroll_until([&] { return RectIn(View(), label(L"Contrase")).top < 6; }));
         ASSERT_TRUE(other.ToFront());
         EXPECT_TRUE(test::SaveDrawnPng(View(), ScreenshotPath(L"browser-activating-label-click-before.png")));
       },
       [&] {
         const RECT r = RectIn(View(), label(L"Contrase"));
         const int scroll = ScrollPos();
         POINT point{r.left + 10, (r.top + r.bottom) / 2};
         ClientToScreen(View(), &point);
         test::SystemClickAt(point);
         EXPECT_TRUE(wait_focus(field(2))) << "the password focused";
         EXPECT_EQ(GetForegroundWindow(), host_);
         EXPECT_EQ(ScrollPos(), scroll);
         EXPECT_TRUE(test::SaveDrawnPng(View(), ScreenshotPath(L"browser-activating-label-click-after.png")));
         Apply(Type(L"secreto"));
         return SentBody([&] { Apply(Key(VK_RETURN)); });
       },
       "user=kelvaro&pass=secreto&code=&go=Entrar"},
      {"minimised and restored with the page scrolled: the page stays, the focus comes back",
       [&] {
         ClickChild(label(L"Usuario"), 10);
         Apply(Type(L"kelvaro"));
         for (int i = 0; i < 12; ++i) SendMessageW(View(), WM_VSCROLL, SB_LINEDOWN, 0);
         ASSERT_FALSE(on_screen(field(1)));
       },
       [&] {
         const int scroll = ScrollPos();
         PostMessageW(host_, WM_SYSCOMMAND, SC_MINIMIZE, 0);
         EXPECT_TRUE(PumpMessagesUntil([&] { return IsIconic(host_) != FALSE; }, 5000));
         PostMessageW(host_, WM_SYSCOMMAND, SC_RESTORE, 0);
         EXPECT_TRUE(PumpMessagesUntil([&] { return !IsIconic(host_) && GetFocus() == field(1); }, 5000));
         test::PumpMessagesFor(100);
         EXPECT_EQ(ScrollPos(), scroll);
         Apply(Type(L"x"));
         return SentBody([&] { Apply(Key(VK_RETURN)); });
       },
       "user=kelvarox&pass=&code=&go=Entrar"},
      {"a label whose field lies below the window's lower edge: the field comes into view",
       [&] {
         fill();
         ASSERT_TRUE(scroll_until([&] { return RectIn(View(), label(L"C\x00F3" L"digo")).bottom <= client().bottom; }));
         ASSERT_GT(RectIn(View(), field(3)).bottom, client().bottom) << "the field below the lower edge";
       },
       [&] {
         ClickChild(label(L"C\x00F3" L"digo"), 10);
         EXPECT_EQ(GetFocus(), field(3));
         EXPECT_TRUE(on_screen(field(3)));
         Apply(Type(L"77"));
         return SentBody([&] { Apply(Key(VK_RETURN)); });
       },
       "user=kelvaro&pass=secreto&code=77&go=Entrar"},
      {"a check box's label apart from its box toggles it and brings it into view",
       [&] { fill(); },
       [&] {
         // Its text is drawn by the page, in the paragraph right below the password.
         const RECT pass = RectIn(View(), field(2));
         test::ClickAt(View(), {pass.left + 10, pass.bottom + 16});
         EXPECT_EQ(SendMessageW(box(1), BM_GETCHECK, 0, 0), BST_CHECKED);
         EXPECT_EQ(GetFocus(), box(1));
         EXPECT_TRUE(on_screen(box(1)));
         return SentBody([&] { Apply(Key(VK_RETURN)); });
       },
       "user=kelvaro&pass=secreto&code=&news=on&go=Entrar"},
      {"Page Down, Home and End with a check box focused scroll the page; Space stays the box's",
       [&] {
         fill();
         // Tab from a click on the condition just above the code's label reaches the code, and
         // Tab once more the box.
         ASSERT_TRUE(scroll_until([&] { return on_screen(box(0)); }));
         const RECT r = RectIn(View(), label(L"C\x00F3" L"digo"));
         test::ClickAt(View(), {client().right - 60, r.top - 12});
         Apply(Key(VK_TAB));
         Apply(Key(VK_TAB));
         ASSERT_EQ(GetFocus(), box(0));
         Apply(Key(VK_HOME));
       },
       [&] {
         SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
         GetScrollInfo(View(), SB_VERT, &info);
         const int step = client().bottom - 20;
         EXPECT_EQ(ScrollPos(), 0) << "Home";
         Apply(Key(VK_NEXT));
         EXPECT_EQ(ScrollPos(), step) << "Page Down";
         Apply(Key(VK_DOWN));
         EXPECT_EQ(ScrollPos(), step + 20) << "Down";
         Apply(Key(VK_END));
         EXPECT_EQ(ScrollPos(), info.nMax + 1 - static_cast<int>(info.nPage)) << "End";
         EXPECT_EQ(GetFocus(), box(0));
         Apply(Key(VK_SPACE));
         EXPECT_EQ(SendMessageW(box(0), BM_GETCHECK, 0, 0), BST_CHECKED);
         return SentBody([&] { Apply(Key(VK_RETURN)); });
       },
       "user=kelvaro&pass=secreto&code=&keep=on&go=Entrar"},
      {"a page loaded while its window is inactive: autofocus brought its field into view then, and the "
       "click that activates the window lands on the button",
       [&] {
         ASSERT_TRUE(other.ToFront());
         ASSERT_TRUE(LoadPage(AutofocusPage()));
         const HWND code = Children(View(), L"EDIT")[1].first;
         EXPECT_GT(ScrollPos(), 0) << "scrolled to the autofocus field when the page was shown";
         ASSERT_TRUE(on_screen(code));
         ASSERT_TRUE(on_screen(Children(View(), L"BUTTON")[0].first));
         EXPECT_NE(GetFocus(), code) << "the keyboard is the other window's";
         EXPECT_TRUE(test::SaveDrawnPng(View(), ScreenshotPath(L"browser-autofocus-inactive-before.png")));
       },
       [&] {
         const std::string body = system_click(Middle(RectIn(View(), Children(View(), L"BUTTON")[0].first)));
         EXPECT_EQ(GetForegroundWindow(), host_);
         return body;
       },
       "user=ane&go=Entrar&code="},
      {"a click between the fields, the page at another scale, then Tab: the place pressed is kept",
       [&] {
         ClickChild(label(L"Usuario"), 10);
         Apply(Type(L"kelvaro"));
       },
       [&] {
         click_between_the_fields();
         Apply(Happens(WindowEvent::kScale150));
         Apply(Key(VK_TAB));
         EXPECT_EQ(GetFocus(), field(2)) << "the password, after the place pressed";
         Apply(Type(L"secreto"));
         RestoreWindow();
         return SentBody([&] { Apply(Key(VK_RETURN)); });
       },
       "user=kelvaro&pass=secreto&code=&go=Entrar"},
      {"a field outside any form is drawn and takes typing, and Enter in it sends nothing",
       [&] { fill(); },
       [&] {
         EXPECT_TRUE(IsWindowVisible(field(0)));
         ClickChild(label(L"Buscar"), 10);
         EXPECT_EQ(GetFocus(), field(0));
         Apply(Type(L"clave"));
         EXPECT_EQ(Children(View(), L"EDIT")[0].second, L"clave");
         EXPECT_EQ(SentBody([&] { Apply(Key(VK_RETURN)); }), "(nothing sent)");
         ClickChild(label(L"Usuario"), 10);
         return SentBody([&] { Apply(Key(VK_RETURN)); });
       },
       "user=kelvaro&pass=secreto&code=&go=Entrar"},
  };
  ShowHost();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(LoadPage(FocusPage()));
    SetForegroundWindow(host_);
    ASSERT_TRUE(PumpMessagesUntil([&] { return GetForegroundWindow() == host_; }, 5000));
    ASSERT_EQ(Children(View(), L"EDIT").size(), 4u);
    ASSERT_EQ(Children(View(), L"BUTTON").size(), 3u);
    ASSERT_GT(GetScrollPos(View(), SB_VERT) + 1, 0);
    row.set_up();
    if (HasFatalFailure()) return;
    EXPECT_EQ(row.act(), row.body);
  }
}

std::wstring ClipboardText() {
  std::wstring text = L"(none)";
  if (!OpenClipboard(nullptr)) return L"(not opened)";
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* p = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = p;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

bool SetClipboardText(const std::wstring& text) {
  if (!OpenClipboard(nullptr)) return false;
  EmptyClipboard();
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  bool done = false;
  if (memory != nullptr) {
    memcpy(GlobalLock(memory), text.c_str(), bytes);
    GlobalUnlock(memory);
    done = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    if (!done) GlobalFree(memory);
  }
  CloseClipboard();
  return done;
}

// The edit menu's entries by position, the same in the system's menu and the password's own.
constexpr int kCutEntry = 2;
constexpr int kCopyEntry = 3;
constexpr int kPasteEntry = 4;
constexpr int kDeleteEntry = 5;

HWND VisibleMenuWindow() {
  for (HWND w = FindWindowExW(nullptr, nullptr, L"#32768", nullptr); w != nullptr;
       w = FindWindowExW(nullptr, w, L"#32768", nullptr)) {
    if (IsWindowVisible(w)) return w;
  }
  return nullptr;
}

void PressSystemKey(WORD key) {
  INPUT inputs[2] = {};
  for (INPUT& input : inputs) {
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
  }
  inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, inputs, sizeof(INPUT));
}

// A person at an edit menu that the test's thread opens (and waits in while it is open): from a
// thread of their own, they wait for the menu, read its entries, and click the one at `entry`
// with the pointer. A greyed entry does nothing, and the menu stays open: Escape closes it.
class MenuPerson {
 public:
  struct Entry {
    std::wstring text;
    bool greyed = false;
  };
  MenuPerson(int entry, const wchar_t* shot) : thread_([this, entry, shot] { Run(entry, shot); }) {}
  ~MenuPerson() { Join(); }
  MenuPerson(const MenuPerson&) = delete;
  MenuPerson& operator=(const MenuPerson&) = delete;
  // The entries seen, once the menu is closed.
  const std::vector<Entry>& Entries() {
    Join();
    return entries_;
  }

 private:
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  void Run(int entry, const wchar_t* shot) {
    HWND window = nullptr;
    if (!test::WaitUntil([&] { return (window = VisibleMenuWindow()) != nullptr; }, 5000)) return;
    const auto menu = reinterpret_cast<HMENU>(SendMessageW(window, MN_GETHMENU, 0, 0));
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
      wchar_t text[64] = L"";
      GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
      entries_.push_back({text, (GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_GRAYED) != 0});
    }
    if (shot != nullptr) test::SaveWindowPng(window, ScreenshotPath(shot));
    RECT r{};
    if (GetMenuItemRect(nullptr, menu, static_cast<UINT>(entry), &r)) {
      test::SystemClickAt({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
      if (static_cast<size_t>(entry) < entries_.size() && entries_[static_cast<size_t>(entry)].greyed) {
        PressSystemKey(VK_ESCAPE);
      }
    }
    // Never leave the test's thread in the menu's loop.
    if (!test::WaitUntil([] { return VisibleMenuWindow() == nullptr; }, 5000)) {
      PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
    }
  }

  std::vector<Entry> entries_;
  std::thread thread_;
};

// Every route to the clipboard on a password field, with its text selected: the clipboard keeps
// what it held and the field its text. The same routes on a text field copy and cut as before;
// pasting into either stays. A right click on either field focuses it and opens its edit menu:
// the system's own on a text field, whose Copy copies; the page's own on a password field, whose
// Copy and Cut are greyed and do nothing and whose Paste pastes.
TEST_F(PageInputTest, NothingCopiesOrCutsAPassword) {
  const std::string page =
      "<form method=post action=/sent><label>Usuario <input name=user value=ane></label>"
      "<label>Clave <input type=password name=pass value=kelvaro></label></form>";
  enum Kind { kKeyCtrl, kKeyShift, kKeyCtrlShift, kMessage, kMenu };
  struct Route {
    const char* name;
    Kind kind;
    UINT what;  // the key, the message, or the menu's entry
    bool cuts;
    bool password_only;
  };
  const Route routes[] = {
      {"Ctrl+C", kKeyCtrl, 'C', false, false},
      {"Ctrl+X", kKeyCtrl, 'X', true, false},
      {"Ctrl+Insert", kKeyCtrl, VK_INSERT, false, false},
      {"Shift+Delete", kKeyShift, VK_DELETE, true, false},
      {"Ctrl+Shift+Insert", kKeyCtrlShift, VK_INSERT, false, true},
      {"Ctrl+Shift+Delete", kKeyCtrlShift, VK_DELETE, true, true},
      {"WM_COPY", kMessage, WM_COPY, false, false},
      {"WM_CUT", kMessage, WM_CUT, true, false},
      {"the right-click menu's Copy", kMenu, kCopyEntry, false, false},
      {"the right-click menu's Cut", kMenu, kCutEntry, true, true},
  };
  ShowHost();
  ASSERT_TRUE(LoadPage(page));
  const auto fields = Children(View(), L"EDIT");
  const HWND user = fields[0].first;
  const HWND pass = fields[1].first;
  // A right click on the first letter of the field's text (inside the selection), with the focus
  // in the other field.
  const auto right_click = [&](HWND field) {
    SetFocus(field == pass ? user : pass);
    test::ClickAt(field, {4, Middle(RectIn(field, field)).y}, true);
  };
  for (const bool password : {true, false}) {
    const HWND field = password ? pass : user;
    const std::wstring text = password ? L"kelvaro" : L"ane";
    for (const Route& route : routes) {
      if (route.password_only && !password) continue;
      SCOPED_TRACE(testing::Message() << (password ? "password: " : "text field: ") << route.name);
      SetWindowTextW(field, text.c_str());
      ASSERT_TRUE(SetClipboardText(L"held before"));
      SetFocus(field);
      SendMessageW(field, EM_SETSEL, 0, -1);
      switch (route.kind) {
        case kKeyCtrl: PressCtrl(static_cast<WORD>(route.what)); break;
        case kKeyShift: Apply(ShiftKey(static_cast<WORD>(route.what))); break;
        case kKeyCtrlShift: test::PressKey(host_, static_cast<WORD>(route.what), true, true); break;
        case kMessage: SendMessageW(field, route.what, 0, 0); break;
        case kMenu: {
          MenuPerson person(static_cast<int>(route.what), password ? L"browser-password-menu.png" : nullptr);
          right_click(field);
          const auto& entries = person.Entries();
          ASSERT_EQ(entries.size(), 8u) << "the edit menu opened";
          EXPECT_EQ(GetFocus(), field) << "the right click focused the field";
          EXPECT_EQ(entries[kCopyEntry].greyed, password);
          EXPECT_EQ(entries[kCutEntry].greyed, password);
          EXPECT_FALSE(entries[kPasteEntry].greyed);
          break;
        }
      }
      wchar_t now[64] = {};
      GetWindowTextW(field, now, 64);
      if (password) {
        EXPECT_EQ(ClipboardText(), L"held before");
        EXPECT_EQ(std::wstring(now), text);
      } else {
        EXPECT_EQ(ClipboardText(), text);
        EXPECT_EQ(std::wstring(now), route.cuts ? L"" : text);
      }
    }
    // Pasting stays: Ctrl+V, Shift+Insert and WM_PASTE over the selection.
    for (const int paste : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << (password ? "password" : "text field") << " paste " << paste);
      ASSERT_TRUE(SetClipboardText(L"pegado"));
      SetWindowTextW(field, text.c_str());
      SetFocus(field);
      SendMessageW(field, EM_SETSEL, 0, -1);
      if (paste == 0) PressCtrl('V');
      if (paste == 1) Apply(ShiftKey(VK_INSERT));
      if (paste == 2) SendMessageW(field, WM_PASTE, 0, 0);
      wchar_t now[64] = {};
      GetWindowTextW(field, now, 64);
      EXPECT_EQ(std::wstring(now), L"pegado");
    }
  }

  // The password's own menu, opened by the pointer or the keyboard: Paste over the selection,
  // when the click was inside it; at the click, when it was past the text; Delete.
  struct MenuRow {
    const char* name;
    std::function<void()> open;
    int entry;
    const wchar_t* after;
  };
  const MenuRow menu_rows[] = {
      {"a right click inside the selection, then Paste", [&] { right_click(pass); }, kPasteEntry, L"pegado"},
      {"a right click past the text, then Paste",
       [&] {
         SetFocus(user);
         const RECT r = RectIn(pass, pass);
         test::ClickAt(pass, {r.right - 6, (r.top + r.bottom) / 2}, true);
       },
       kPasteEntry, L"kelvaropegado"},
      {"the menu key, then Delete", [&] { SetFocus(pass); test::PressKey(host_, VK_APPS); }, kDeleteEntry, L""},
      {"Shift+F10, then Paste", [&] { SetFocus(pass); Apply(ShiftKey(VK_F10)); }, kPasteEntry, L"pegado"},
  };
  for (const MenuRow& row : menu_rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(SetClipboardText(L"pegado"));
    SetWindowTextW(pass, L"kelvaro");
    SendMessageW(pass, EM_SETSEL, 0, -1);
    {
      MenuPerson person(row.entry, nullptr);
      row.open();
      EXPECT_EQ(person.Entries().size(), 8u) << "the menu opened";
    }
    test::PumpMessagesFor(50);
    EXPECT_EQ(GetFocus(), pass);
    EXPECT_EQ(WindowText(pass), row.after);
    EXPECT_EQ(ClipboardText(), L"pegado");
  }
}

}  // namespace
}  // namespace kelvaro::browser
