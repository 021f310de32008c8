// A person typing into text fields: synthetic input events through the surface, the real
// clipboard of the Windows session.
#include <gtest/gtest.h>
#include <windows.h>

#include "widget_test_host.h"
#include "widgets/windows_services.h"

namespace kelvaro::widgets::test {
namespace {

class TextFieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    single_ = std::make_shared<TextField>("Nombre");
    multi_ = std::make_shared<TextField>("Descripción", true, 4);
    single_->SetOnChanged([this](const std::string& t) { changes_.push_back(t); });
    auto column = std::make_shared<Column>(WidgetList{single_, multi_}, 20);
    BoxStyle pad;
    pad.padding = Insets::All(10);
    surface_.PushPage(std::make_shared<Container>(column, pad));
    surface_.LayoutNow({400, 400});
  }
  void ClickIn(const std::shared_ptr<TextField>& field) {
    const Rect b = field->bounds();
    Click(surface_, static_cast<int>(b.x + b.width - 5), static_cast<int>(b.y + b.height / 2));
  }

  TestHost host_;
  Surface surface_{host_, SharedResources()};
  std::shared_ptr<TextField> single_, multi_;
  std::vector<std::string> changes_;
};

TEST_F(TextFieldTest, TypingCaretMovesSelectionAndDeleting) {
  Type(surface_, L"hola");
  EXPECT_EQ(single_->text(), "");  // no field has the keyboard before a tap
  ClickIn(single_);
  EXPECT_EQ(surface_.focused(), single_.get());
  EXPECT_EQ(host_.cursor, Cursor::kText);
  Type(surface_, L"Hola mundo");
  EXPECT_EQ(single_->text(), "Hola mundo");
  EXPECT_EQ(changes_.back(), "Hola mundo");
  for (int i = 0; i < 5; ++i) Press(surface_, VK_LEFT, false, true);
  EXPECT_EQ(single_->editor().SelectedText(), L"mundo");
  Type(surface_, L"amigo");
  EXPECT_EQ(single_->text(), "Hola amigo");
  Press(surface_, VK_HOME);
  Press(surface_, VK_DELETE);
  Press(surface_, VK_END);
  Press(surface_, VK_BACK);
  EXPECT_EQ(single_->text(), "ola amig");
  Press(surface_, VK_LEFT, true, true);  // Ctrl+Shift+Left: the last word
  EXPECT_EQ(single_->editor().SelectedText(), L"amig");
  Press(surface_, VK_BACK);
  EXPECT_EQ(single_->text(), "ola ");
  // Clicking at the start puts the caret there.
  const Rect b = single_->bounds();
  Click(surface_, static_cast<int>(b.x + 10), static_cast<int>(b.y + b.height / 2));
  EXPECT_EQ(single_->editor().caret(), 0u);
  // Enter in a one-line field adds nothing; Tab moves to the next field.
  Press(surface_, VK_RETURN);
  surface_.HandleInput(Char(L'\r'));
  EXPECT_EQ(single_->text(), "ola ");
  Press(surface_, VK_TAB);
  EXPECT_EQ(surface_.focused(), multi_.get());
}

TEST_F(TextFieldTest, MultiLineEnterUpDownAndTheLengthLimit) {
  multi_->SetMaxLength(12);
  ClickIn(multi_);
  Type(surface_, L"abcdefg");
  Press(surface_, VK_RETURN);
  Type(surface_, L"abcdefg");  // 7 + 1 + 7 = 15: typing stops at 12
  EXPECT_EQ(multi_->text(), "abcdefg\nabcd");
  Press(surface_, VK_UP);
  EXPECT_EQ(multi_->editor().caret(), 4u);  // the same place on the line above
  Press(surface_, VK_DOWN, false, true);
  EXPECT_EQ(multi_->editor().SelectedText(), L"efg\nabcd");
  Press(surface_, VK_BACK);
  EXPECT_EQ(multi_->text(), "abcd");
}

TEST_F(TextFieldTest, CopyCutAndPasteThroughTheClipboard) {
  ASSERT_TRUE(WriteWindowsClipboardText(L"pegado\r\ndesde fuera"));
  ClickIn(single_);
  Press(surface_, 'V', true);
  EXPECT_EQ(single_->text(), "pegado desde fuera");  // one line: the line end is a blank
  Press(surface_, 'A', true);
  Press(surface_, 'X', true);
  EXPECT_EQ(single_->text(), "");
  EXPECT_EQ(ReadWindowsClipboardText(), std::optional<std::wstring>(L"pegado desde fuera"));

  single_->SetMaxLength(10);
  Press(surface_, 'V', true);
  EXPECT_EQ(single_->text(), "pegado des");  // cut to the limit
  for (int i = 0; i < 3; ++i) Press(surface_, VK_LEFT, false, true);
  Press(surface_, 'C', true);
  EXPECT_EQ(ReadWindowsClipboardText(), std::optional<std::wstring>(L"des"));
  EXPECT_EQ(single_->text(), "pegado des");

  // Several lines keep theirs, non-ASCII included.
  ASSERT_TRUE(WriteWindowsClipboardText(L"línea uno\r\nlínea dos"));
  ClickIn(multi_);
  Press(surface_, 'V', true);
  EXPECT_EQ(multi_->text(), "línea uno\nlínea dos");
}

// Two presses of the left button count as a double click as Windows counts them: soon enough
// and close enough. It selects the word under the pointer; a third press starts over.
TEST_F(TextFieldTest, ADoubleClickSelectsTheWordUnderThePointer) {
  const DoubleClickLimits limits = WindowsDoubleClickLimits();
  host_.now_ms = 1000;
  ClickIn(single_);
  Type(surface_, L"Ane Etxeberria Goikoetxea");
  const Rect b = single_->bounds();
  // Over the middle of the second word, measured where the field draws it.
  const float from = MeasureSpan(SharedResources(), L"Ane Etxeberria", 0, 4, styles::Body());
  const float to = MeasureSpan(SharedResources(), L"Ane Etxeberria", 0, 14, styles::Body());
  const int x = static_cast<int>(b.x + 10 + (from + to) / 2), y = static_cast<int>(b.y + b.height / 2);
  const struct {
    const char* name;
    std::uint64_t later_ms;
    int dx, dy, button;
    std::wstring selected;
  } cases[] = {
      {"a double click", 100, 0, 0, 1, L"Etxeberria"},
      {"at the time limit", limits.time_ms, 0, 0, 1, L"Etxeberria"},
      {"at the edge of the rectangle", 100, limits.width / 2, limits.height / 2, 1, L"Etxeberria"},
      {"too late: two clicks", limits.time_ms + 1, 0, 0, 1, L""},
      {"too far: two clicks", 100, limits.width / 2 + 1, 0, 1, L""},
      {"the right button second: two clicks", 100, 0, 0, 3, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    *host_.now_ms += 10000;
    Click(surface_, x, y);
    EXPECT_FALSE(single_->editor().has_selection());
    *host_.now_ms += c.later_ms;
    surface_.HandleInput(Down(x + c.dx, y + c.dy, c.button));
    surface_.HandleInput(Up(x + c.dx, y + c.dy, c.button));
    EXPECT_EQ(single_->editor().SelectedText(), c.selected);
  }
  // A third quick press is a single click again: the caret alone, where it was pressed.
  *host_.now_ms += 10000;
  Click(surface_, x, y);
  *host_.now_ms += 50;
  Click(surface_, x, y);
  ASSERT_EQ(single_->editor().SelectedText(), L"Etxeberria");
  *host_.now_ms += 50;
  Click(surface_, x, y);
  EXPECT_FALSE(single_->editor().has_selection());
  // A double click past the end of the text selects its last word.
  *host_.now_ms += 10000;
  Click(surface_, static_cast<int>(b.right() - 5), y);
  *host_.now_ms += 50;
  Click(surface_, static_cast<int>(b.right() - 5), y);
  EXPECT_EQ(single_->editor().SelectedText(), L"Goikoetxea");
}

}  // namespace
}  // namespace kelvaro::widgets::test
