// The page as a person sees it in the browser layer's window: text where it stands among the
// controls of a form, captions from labels only with placeholders inside their fields, and a page
// taller than its window that scrolls to what has the focus.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "browser_test_fixture.h"
#include "support/mouse_input.h"
#include "support/screenshot.h"

namespace kelvaro::browser {
namespace {

// The runs of rows (first, last) in which the view itself draws dark ink outside its child
// windows: its text blocks, one run per line of text. Rows of a line that hold only light,
// smoothed ink (between a tilde and the letters below it) do not split it.
std::vector<std::pair<int, int>> TextRuns(HWND view) {
  std::vector<RECT> children;
  for (HWND child = GetWindow(view, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    if (IsWindowVisible(child)) children.push_back(RectIn(view, child));
  }
  int width = 0, height = 0;
  const std::vector<std::uint32_t> pixels = test::DrawnPixels(view, &width, &height);
  std::vector<std::pair<int, int>> runs;
  for (int y = 0; y < height; ++y) {
    bool ink = false;
    for (int x = 0; x < width && !ink; ++x) {
      const POINT p{x, y};
      bool in_child = false;
      for (const RECT& r : children) in_child = in_child || PtInRect(&r, p);
      const std::uint32_t c = pixels[static_cast<size_t>(y) * width + x];
      ink = !in_child && ((c >> 16) & 0xFF) < 0x80 && ((c >> 8) & 0xFF) < 0x80 && (c & 0xFF) < 0x80;
    }
    if (!ink) continue;
    if (!runs.empty() && runs.back().second >= y - 3) {
      runs.back().second = y;
    } else {
      runs.emplace_back(y, y);
    }
  }
  return runs;
}

bool HasScrollBar(HWND view) { return (GetWindowLongW(view, GWL_STYLE) & WS_VSCROLL) != 0; }

// Wholly inside the view's client area.
bool OnScreen(HWND view, HWND control) {
  RECT client{};
  GetClientRect(view, &client);
  const RECT r = RectIn(view, control);
  return r.top >= 0 && r.bottom <= client.bottom;
}

// An error line above the fields and a hint between two of them are drawn where the page has
// them, not after the form's button.
TEST_F(BrowserTest, TextInAFormIsDrawnWhereItStandsAmongItsControls) {
  ASSERT_TRUE(service_->SetModes(json::array({Respond(
      "/login", 200,
      "<h1>Acceso</h1><form method=post action=/sent><p>Usuario o contrase\xC3\xB1" "a incorrectos</p>"
      "<label>Usuario <input name=user></label><p>Escriba su DNI sin guiones</p>"
      "<label>Clave <input type=password name=pass></label><input type=submit value=Entrar></form>")})));
  ShowHost();
  ASSERT_TRUE(NavigateAndWait("/login"));
  test::PumpMessagesFor(300);
  const HWND view = controller_->ViewWindow();
  EXPECT_TRUE(test::SaveDrawnPng(view, ScreenshotPath(L"browser-text-among-controls.png")));
  EXPECT_FALSE(HasScrollBar(view)) << "the page fits its window";

  const auto labels = Children(view, L"STATIC");
  const auto fields = Children(view, L"EDIT");
  const auto buttons = Children(view, L"BUTTON");
  ASSERT_EQ(labels.size(), 2u);
  ASSERT_EQ(fields.size(), 2u);
  ASSERT_EQ(buttons.size(), 1u);
  const auto runs = TextRuns(view);
  std::string rows;
  for (const auto& [first, last] : runs) rows += " " + std::to_string(first) + "-" + std::to_string(last);
  ASSERT_EQ(runs.size(), 3u) << "the heading, the error line and the hint; rows of ink:" << rows;
  const auto& [heading, error, hint] = std::tie(runs[0], runs[1], runs[2]);
  EXPECT_LT(heading.second, error.first);
  EXPECT_LT(error.second, RectIn(view, labels[0].first).top) << "the error line stands above the fields";
  EXPECT_LT(RectIn(view, fields[0].first).bottom, hint.first) << "the hint stands between the two fields";
  EXPECT_LT(hint.second, RectIn(view, labels[1].first).top);
  EXPECT_LT(RectIn(view, fields[1].first).bottom, RectIn(view, buttons[0].first).top);
}

// The pixels of a field's inside, right of `from` pixels from its left edge, that are not white.
int InkInField(HWND view, HWND field, int from) {
  int width = 0;
  const std::vector<std::uint32_t> pixels = test::DrawnPixels(view, &width);
  const RECT r = RectIn(view, field);
  int ink = 0;
  for (int y = r.top + 3; y < r.bottom - 3; ++y) {
    for (int x = r.left + from; x < r.right - 4; ++x) ink += (pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF) != 0xFFFFFF;
  }
  return ink;
}

// A field's caption is its label alone: a field with neither label nor placeholder shows no
// caption (never its name), a placeholder shows inside its empty field, also while it has the
// focus, and goes with the first character; the text that follows a check box outside any label
// is drawn beside the box, on its line, and a click on it is a click on the page; at 100 % and
// at 200 %.
TEST_F(BrowserTest, CaptionsComeFromLabelsAndPlaceholdersShowInsideTheirFields) {
  ASSERT_TRUE(service_->SetModes(json::array({Respond(
      "/captions", 200,
      "<form method=post action=/sent><label>Usuario <input name=user></label>"
      "<input name=otp_code><input type=email name=mail placeholder=\"nombre@ejemplo.com\">"
      "<input type=checkbox name=keep> Recordar este equipo"
      "<input type=submit name=go value=Entrar></form>")})));
  ShowHost();
  for (const UINT dpi : {96u, 192u}) {
    SCOPED_TRACE(dpi);
    SetScale(dpi);
    const std::wstring shot = dpi == 96 ? L"browser-captions-100" : L"browser-captions-200";
    ASSERT_TRUE(NavigateAndWait("/captions"));
    test::PumpMessagesFor(300);
    const HWND view = controller_->ViewWindow();
    EXPECT_TRUE(test::SaveDrawnPng(view, ScreenshotPath((shot + L".png").c_str())));
    const auto labels = Children(view, L"STATIC");
    ASSERT_EQ(labels.size(), 1u) << "a caption for the labelled field only";
    EXPECT_EQ(labels[0].second, L"Usuario");
    const auto fields = Children(view, L"EDIT");
    const auto buttons = Children(view, L"BUTTON");
    ASSERT_EQ(fields.size(), 3u);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0].second, L"") << "the text beside the box is not its own";
    EXPECT_EQ(InkInField(view, fields[1].first, 4), 0) << "nothing inside the field without label or placeholder";
    const HWND mail = fields[2].first;
    EXPECT_GT(InkInField(view, mail, 4), 40) << "the placeholder inside its empty field";

    // The one line of text the view draws itself stands beside the box, level with it.
    const RECT box = RectIn(view, buttons[0].first);
    const auto runs = TextRuns(view);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_GE(runs[0].first, box.top);
    EXPECT_LE(runs[0].second, box.bottom);
    EXPECT_EQ(RectIn(view, buttons[1].first).top - box.bottom, box.top - RectIn(view, mail).bottom)
        << "the text beside the box takes no room below it";
    // A click on that text takes the page's focus, toggles nothing, and Tab goes on after the box.
    test::ClickAt(view, {box.right + 30, (box.top + box.bottom) / 2});
    EXPECT_EQ(GetFocus(), view);
    EXPECT_EQ(SendMessageW(buttons[0].first, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    Apply(Key(VK_TAB));
    EXPECT_EQ(GetFocus(), buttons[1].first);

    // Focused and empty, the placeholder stays; the first character takes it away, and it comes
    // back when the field is emptied.
    Apply(ShiftKey(VK_TAB));
    Apply(ShiftKey(VK_TAB));
    ASSERT_EQ(GetFocus(), mail);
    test::PumpMessagesFor(100);
    EXPECT_GT(InkInField(view, mail, 4), 40) << "the placeholder while the field has the focus";
    Apply(Type(L"a"));
    test::PumpMessagesFor(100);
    EXPECT_TRUE(test::SaveDrawnPng(view, ScreenshotPath((shot + L"-typed.png").c_str())));
    EXPECT_EQ(InkInField(view, mail, 30), 0) << "nothing of the placeholder beside what is typed";
    Apply(Key(VK_BACK));
    test::PumpMessagesFor(100);
    EXPECT_GT(InkInField(view, mail, 4), 40) << "the placeholder back in the emptied field";
  }
  RestoreWindow();
}

// Disabled controls are drawn disabled (a field in grey), a read-only field as any other; the
// read-only one takes no typing.
TEST_F(BrowserTest, DisabledAndReadOnlyControlsAreDrawnAsABrowserDrawsThem) {
  ASSERT_TRUE(service_->SetModes(json::array({Respond(
      "/states", 200,
      "<form method=post action=/sent><label>Usuario <input name=user value=ane></label>"
      "<label>Bloqueado <input name=locked value=fijo disabled></label>"
      "<label>Referencia <input name=ref value=R-17 readonly></label>"
      "<fieldset disabled><label><input type=checkbox name=box checked> Recordarme</label></fieldset>"
      "<input type=submit value=Entrar disabled></form>")})));
  ShowHost();
  ASSERT_TRUE(NavigateAndWait("/states"));
  test::PumpMessagesFor(300);
  const HWND view = controller_->ViewWindow();
  EXPECT_TRUE(test::SaveDrawnPng(view, ScreenshotPath(L"browser-disabled-and-read-only.png")));
  const auto fields = Children(view, L"EDIT");
  const auto buttons = Children(view, L"BUTTON");
  ASSERT_EQ(fields.size(), 3u);
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_TRUE(IsWindowEnabled(fields[0].first));
  EXPECT_FALSE(IsWindowEnabled(fields[1].first));
  EXPECT_TRUE(IsWindowEnabled(fields[2].first));
  EXPECT_FALSE(IsWindowEnabled(buttons[0].first)) << "the box in the disabled fieldset";
  EXPECT_FALSE(IsWindowEnabled(buttons[1].first));

  SetFocus(fields[2].first);
  Apply(Type(L"x"));
  EXPECT_EQ(Children(view, L"EDIT")[2].second, L"R-17") << "a read-only field takes no typing";
  // The disabled field's grey and the read-only field's white, inside their frames.
  int width = 0;
  const std::vector<std::uint32_t> pixels = test::DrawnPixels(view, &width);
  auto middle = [&](HWND field) {
    const RECT r = RectIn(view, field);
    return pixels[static_cast<size_t>((r.top + 3) * width + r.right - 6)] & 0xFFFFFF;
  };
  EXPECT_EQ(middle(fields[1].first), 0xF0F0F0u);
  EXPECT_EQ(middle(fields[2].first), 0xFFFFFFu);
}

// A page taller than its window, at 100 % and at 200 %: a scroll bar shows, Tab to its last
// field brings that field into view, the wheel scrolls the page, and the control that sends the
// form is on screen when Enter sends it.
TEST_F(BrowserTest, ALongPageScrollsToTheFocusedControl) {
  constexpr int kFields = 14;
  std::string form = "<h1>Datos</h1><form method=post action=/sent>";
  std::string body;
  for (int i = 1; i <= kFields; ++i) {
    const std::string n = std::to_string(i);
    form += "<label>Campo " + n + " <input name=f" + n + "></label>";
    body += "f" + n + "=" + n + "&";
  }
  form += "<input type=submit name=go value=Enviar></form>";
  body += "go=Enviar";
  ShowHost();
  for (const UINT dpi : {96u, 192u}) {
    SCOPED_TRACE(dpi);
    ASSERT_TRUE(service_->SetModes(json::array({Respond("/long", 200, form), Respond("/sent", 200, "<p>Enviado</p>")})));
    SetScale(dpi);
    ASSERT_TRUE(NavigateAndWait("/long"));
    ASSERT_TRUE(service_->ClearRecords());
    const HWND view = controller_->ViewWindow();
    EXPECT_TRUE(HasScrollBar(view));
    const auto fields = Children(view, L"EDIT");
    ASSERT_EQ(fields.size(), static_cast<size_t>(kFields));
    const HWND last = fields.back().first;
    EXPECT_FALSE(OnScreen(view, last)) << "the page starts at its top";

    for (int i = 1; i <= kFields; ++i) {
      Apply(Key(VK_TAB));
      Apply(Type(std::to_wstring(i).c_str()));
    }
    ASSERT_EQ(GetFocus(), last);
    EXPECT_TRUE(OnScreen(view, last)) << "Tab scrolled the last field into view";
    const std::wstring shot = dpi == 96 ? L"browser-long-page-100" : L"browser-long-page-200";
    EXPECT_TRUE(test::SaveDrawnPng(view, ScreenshotPath((shot + L".png").c_str())));
    // As the screen shows it, scroll bar included (another test's window may lie over it).
    EXPECT_TRUE(test::SaveWindowPng(host_, ScreenshotPath((shot + L"-screen.png").c_str())));

    const int before = RectIn(view, last).top;
    PostMessageW(last, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);  // one notch up, over the field
    test::PumpMessagesFor(200);
    EXPECT_GT(RectIn(view, last).top, before) << "the wheel scrolled the page";

    const size_t sent = completed_.size();
    Apply(Key(VK_TAB));
    const HWND button = Children(view, L"BUTTON").at(0).first;
    ASSERT_EQ(GetFocus(), button);
    EXPECT_TRUE(OnScreen(view, button)) << "the button that sends the form is on screen";
    Apply(Key(VK_RETURN));
    ASSERT_TRUE(test::PumpMessagesUntil([&] { return completed_.size() > sent; })) << "the form was not sent";
    const auto records = service_->Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["body"], body);
  }
}

}  // namespace
}  // namespace kelvaro::browser
