// The page before a control's own window procedure, for as long as its owner lives: once the
// owner goes, the control's messages reach the control alone; a control that goes first leaves
// its owner nothing to undo.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <optional>

#include "browser/control_subclass.h"

namespace kelvaro::browser {
namespace {

TEST(PageControlSubclassTest, ThePageSeesAControlsMessagesOnlyWhileItsOwnerLives) {
  HWND field = CreateWindowExW(0, L"EDIT", L"", WS_POPUP, 0, 0, 100, 20, nullptr, nullptr, GetModuleHandleW(nullptr),
                               nullptr);
  ASSERT_NE(field, nullptr);
  int seen = 0;
  auto owner = std::make_unique<ControlSubclass>(field, [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message != WM_USER + 1) return std::nullopt;
    ++seen;
    return 7;
  });
  ASSERT_TRUE(owner->Installed());
  EXPECT_EQ(SendMessageW(field, WM_USER + 1, 0, 0), 7) << "the page answers for the control";
  SetWindowTextW(field, L"texto");
  wchar_t text[16] = L"";
  GetWindowTextW(field, text, 16);
  EXPECT_STREQ(text, L"texto") << "what the page leaves is the control's own";
  owner.reset();
  EXPECT_EQ(SendMessageW(field, WM_USER + 1, 0, 0), 0) << "the control alone once the owner is gone";
  EXPECT_EQ(seen, 1);

  // The control destroyed before its owner: the owner's end touches nothing.
  owner = std::make_unique<ControlSubclass>(field, [&](HWND, UINT, WPARAM, LPARAM) { return std::nullopt; });
  DestroyWindow(field);
  EXPECT_FALSE(owner->Installed());
  owner.reset();
}

}  // namespace
}  // namespace kelvaro::browser
