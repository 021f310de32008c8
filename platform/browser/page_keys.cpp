/*
 * Maps a key, the Shift state and the focused part to one page action through a table searched
 * from top to bottom, where each row names the parts it applies to as a bit mask.
 */
#include "browser/page_keys.h"

namespace kelvaro::browser {
namespace {

// Each part is one bit at its enumerator's position, so kOnPage is 1 and kOnButton is 8.
enum Parts : unsigned {
  kOnPage = 1u << static_cast<unsigned>(FocusedPart::kPage),
  kOnField = 1u << static_cast<unsigned>(FocusedPart::kField),
  kOnCheckbox = 1u << static_cast<unsigned>(FocusedPart::kCheckbox),
  kOnButton = 1u << static_cast<unsigned>(FocusedPart::kButton),
  kAnywhere = kOnPage | kOnField | kOnCheckbox | kOnButton,
  // A check box or a button has no use for the scrolling keys, a field does.
  kNotInField = kOnPage | kOnCheckbox | kOnButton,
};

struct Row {
  WPARAM key;
  unsigned parts;
  PageKeyAction action;
  PageKeyAction with_shift;
};

// Enter has two rows with disjoint masks, so a focused button sends by itself while a field or
// check box sends through the default button; Enter with the page focused matches neither row.
constexpr Row kKeys[] = {
    {VK_TAB, kAnywhere, PageKeyAction::kTabForward, PageKeyAction::kTabBackward},
    {VK_NEXT, kNotInField, PageKeyAction::kPageDown, PageKeyAction::kPageDown},
    {VK_PRIOR, kNotInField, PageKeyAction::kPageUp, PageKeyAction::kPageUp},
    {VK_HOME, kNotInField, PageKeyAction::kTop, PageKeyAction::kTop},
    {VK_END, kNotInField, PageKeyAction::kBottom, PageKeyAction::kBottom},
    {VK_UP, kNotInField, PageKeyAction::kLineUp, PageKeyAction::kLineUp},
    {VK_DOWN, kNotInField, PageKeyAction::kLineDown, PageKeyAction::kLineDown},
    {VK_SPACE, kOnPage, PageKeyAction::kPageDown, PageKeyAction::kPageUp},
    {VK_RETURN, kOnButton, PageKeyAction::kSendByButton, PageKeyAction::kSendByButton},
    {VK_RETURN, kOnField | kOnCheckbox, PageKeyAction::kSendByDefault, PageKeyAction::kSendByDefault},
};

}  // namespace

PageKeyAction PageKey(WPARAM key, bool shift, FocusedPart focused) {
  const unsigned part = 1u << static_cast<unsigned>(focused);
  for (const Row& row : kKeys) {
    if (row.key == key && (row.parts & part) != 0) return shift ? row.with_shift : row.action;
  }
  return PageKeyAction::kNone;
}

}  // namespace kelvaro::browser
