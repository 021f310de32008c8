// The editing rules of text fields, without drawing.
#include <gtest/gtest.h>

#include "widgets/text_editor.h"

namespace kelvaro::widgets {
namespace {

// One insert to check: the text and selection it starts from, the limit (the cases with 0 take
// input of any length), and the text and caret expected after it.
struct InsertCase {
  const char* name;
  bool multi_line;
  std::size_t limit;
  std::wstring before;
  std::size_t select_from, select_to;  // selection before the insert
  std::wstring input;
  std::wstring after;
  std::size_t caret;
};

// Traced for "replacing a selection frees room": selecting 1 to 3 of "abcd" removes "bc" and
// leaves 2 units under a limit of 4. So "XY" goes in, Z is dropped, and the result is "aXYd" with
// the caret at 3.
TEST(TextEditorTest, InsertHonoursLineEndsControlCharactersAndTheLimit) {
  const InsertCase cases[] = {
      {"plain", false, 0, L"ab", 1, 1, L"X", L"aXb", 2},
      {"replaces the selection", false, 0, L"hola mundo", 5, 10, L"amigo", L"hola amigo", 10},
      {"line ends on one line become blanks", false, 0, L"", 0, 0, L"a\r\nb\nc\rd\te", L"a b c d e", 9},
      {"line ends kept once each on several", true, 0, L"", 0, 0, L"a\r\nb\rc\nd", L"a\nb\nc\nd", 7},
      {"control characters dropped", false, 0, L"", 0, 0, L"a\x01\x08\x7f" L"b", L"ab", 2},
      {"typing stops at the limit", false, 3, L"abc", 3, 3, L"d", L"abc", 3},
      {"paste cut to what fits", false, 5, L"ab", 2, 2, L"cdefg", L"abcde", 5},
      {"replacing a selection frees room", false, 4, L"abcd", 1, 3, L"XYZ", L"aXYd", 3},
      {"a surrogate pair is never split at the limit", false, 3, L"ab", 2, 2, L"\xD83D\xDE00", L"ab", 2},
      {"a whole pair that fits goes in", false, 4, L"ab", 2, 2, L"\xD83D\xDE00", L"ab\xD83D\xDE00", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextEditor editor(c.multi_line);
    // The text is set before the limit, so each case's starting text is taken as given. The first
    // MoveTo places the anchor and the second extends the selection to select_to.
    editor.SetText(c.before);
    editor.SetMaxLength(c.limit);
    editor.MoveTo(c.select_from, false);
    editor.MoveTo(c.select_to, true);
    editor.Insert(c.input);
    EXPECT_EQ(editor.text(), c.after);
    EXPECT_EQ(editor.caret(), c.caret);
    // The insert leaves no selection in every case, including those where nothing fitted.
    EXPECT_FALSE(editor.has_selection());
  }
}

TEST(TextEditorTest, LimitCountsWithTheScreensMeasure) {
  // A screen can count the text as it will be sent, here every line end as five units.
  TextEditor editor(true);
  editor.SetMaxLength(10, [](const std::wstring& t) {
    std::size_t n = 0;
    for (wchar_t c : t) n += c == L'\n' ? 5 : 1;
    return n;
  });
  // With this measure "abcd" counts 4 and the line end 5, making 9. Then "e" reaches 10, and "f"
  // would make 11, so the insert stops after "e".
  editor.Insert(L"abcd\nefgh");
  EXPECT_EQ(editor.text(), L"abcd\ne");
  // SetText obeys the limit too.
  editor.SetText(L"0123456789ABC");
  EXPECT_EQ(editor.text(), L"0123456789");
}

TEST(TextEditorTest, CaretMovesDeletesAndSelectsWithoutSplittingPairs) {
  TextEditor editor;
  editor.SetText(L"a\xD83D\xDE00" L"b");  // a, one emoji (two units), b
  // SetText leaves the caret at the end, unit 4. The first step left passes over b to 3, and the
  // second jumps both units of the emoji to 1.
  editor.MoveLeft(false);
  EXPECT_EQ(editor.caret(), 3u);
  editor.MoveLeft(false);
  EXPECT_EQ(editor.caret(), 1u);  // over the whole pair
  editor.MoveTo(2, false);        // inside the pair: put before it
  EXPECT_EQ(editor.caret(), 1u);
  editor.Delete();
  EXPECT_EQ(editor.text(), L"ab");
  editor.SetText(L"x\xD83D\xDE00");
  editor.Backspace();
  EXPECT_EQ(editor.text(), L"x");

  editor.SetText(L"uno dos tres");
  // After SetText the caret is at 12, so an extending word step left selects 8 to 12.
  editor.MoveWordLeft(true);
  EXPECT_EQ(editor.SelectedText(), L"tres");
  editor.MoveLeft(false);  // collapses to the selection's start
  EXPECT_EQ(editor.caret(), 8u);
  editor.MoveWordLeft(false);
  EXPECT_EQ(editor.caret(), 4u);
  // A word step right from 4 also passes the blank after "dos" and stops at 8, so the blank is
  // selected too.
  editor.MoveWordRight(true);
  EXPECT_EQ(editor.SelectedText(), L"dos ");
  editor.Backspace();
  EXPECT_EQ(editor.text(), L"uno tres");
  editor.SelectAll();
  EXPECT_EQ(editor.SelectedText(), L"uno tres");
  // Backspace reports whether it removed anything; on an empty editor it removes nothing and
  // returns false.
  EXPECT_FALSE(TextEditor().Backspace());
}

// What a double click on a character selects.
TEST(TextEditorTest, ADoubleClickSelectsTheWordUnderThePointer) {
  // at is the unit pointed at, and caret is the expected end of the selection. In "No firma\ndesde
  // ayer", unit 8 is the line end, so the word before it is taken, while unit 10 falls inside
  // "desde", which runs from 9 to 14.
  const struct {
    const char* name;
    std::wstring text;
    std::size_t at;
    std::wstring selected;
    std::size_t caret;
  } cases[] = {
      {"a word's first letter", L"Ane Etxeberria Goikoetxea", 4, L"Etxeberria", 14},
      {"a word's last letter", L"Ane Etxeberria Goikoetxea", 13, L"Etxeberria", 14},
      {"accents and digits belong to the word", L"firma línea2 hoy", 8, L"línea2", 12},
      {"the signs between words", L"ane@example.test", 3, L"@", 4},
      {"a word between signs", L"ane@example.test", 5, L"example", 11},
      {"blanks", L"uno   dos", 4, L"   ", 6},
      {"past the end: the last word", L"uno dos", 7, L"dos", 7},
      {"past a line's end: its last word", L"No firma\ndesde ayer", 8, L"firma", 8},
      {"a word on the second line", L"No firma\ndesde ayer", 10, L"desde", 14},
      {"an empty line: nothing", L"uno\n\ndos", 4, L"", 4},
      {"an empty text: nothing", L"", 0, L"", 0},
      {"a surrogate pair stays whole", L"a \xD83D\xDE00\xD83D\xDE01 b", 3, L"\xD83D\xDE00\xD83D\xDE01", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextEditor editor(true);
    editor.SetText(c.text);
    editor.SelectWordAt(c.at);
    EXPECT_EQ(editor.SelectedText(), c.selected);
    EXPECT_EQ(editor.caret(), c.caret);
  }
}

}  // namespace
}  // namespace kelvaro::widgets
