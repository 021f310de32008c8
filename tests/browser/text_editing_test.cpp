// Where Ctrl+Backspace deletes back to, with no window.
#include "browser/text_editing.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvaro::browser {
namespace {

TEST(TextEditingTest, CtrlBackspaceDeletesTheWordBeforeTheCaret) {
  struct Case {
    const wchar_t* text;
    size_t caret;
    size_t start;
  };
  const Case cases[] = {
      {L"ane garcia", 10, 4},          // the last word
      {L"ane garcia   ", 13, 4},       // back over the spaces, then the word
      {L"ane garcia", 6, 4},           // the part of the word before the caret
      {L"ane", 3, 0},                  // the only word
      {L"   ", 3, 0},                  // only spaces
      {L"", 0, 0},                     // nothing
      {L"ane@example.com", 15, 12},    // a run of letters
      {L"ane@example.", 12, 11},       // a run of punctuation
      {L"jos\u00E9 mar\u00EDa", 9, 5}, // letters beyond ASCII are letters
      {L"ane", 9, 0},                  // a caret past the end is at the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << std::wstring(c.text).size() << "' caret " << c.caret);
    EXPECT_EQ(WordDeletionStart(c.text, c.caret, false), c.start);
  }
}

TEST(TextEditingTest, InAPasswordFieldItDeletesToTheStart) {
  EXPECT_EQ(WordDeletionStart(L"kelvaro 1234", 12, true), 0u);
  EXPECT_EQ(WordDeletionStart(L"kelvaro 1234", 5, true), 0u);
}

}  // namespace
}  // namespace kelvaro::browser
