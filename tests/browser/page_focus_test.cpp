// Where the focus is on a page and where Tab goes, and what a press on the page itself is, with
// no window: autofocus makes the focused control when the page is shown, a press on the page takes
// the focus from it and leaves a place in page order for Tab to go on from.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "browser/page_focus.h"
#include "browser/page_hit_test.h"

namespace kelvaro::browser {
namespace {

TEST(PageFocusTest, AutofocusAndThePlacePressedLeadTheFocus) {
  // A search field, a disabled field, the user name, a check box, the button.
  const std::vector<FocusCandidate> controls = {{true, {}}, {false, {}}, {true, {}}, {true, {}}, {true, {}}};
  PageFocus focus;
  focus.Reset(controls, 2);
  EXPECT_EQ(focus.Focused(), 2u) << "the autofocus control is the page's focused control at once";
  EXPECT_EQ(focus.Tab(2, false), 3u);

  focus.PagePressed(2);  // between the disabled field and the user name
  EXPECT_EQ(focus.Focused(), std::nullopt) << "the page itself has the focus";
  EXPECT_EQ(focus.Tab(std::nullopt, false), 2u);
  EXPECT_EQ(focus.Tab(std::nullopt, true), 0u) << "back over the disabled field";
  focus.PagePressed(5);  // below the button
  EXPECT_EQ(focus.Tab(std::nullopt, false), 0u) << "round to the first";
  EXPECT_EQ(focus.Tab(std::nullopt, true), 4u);

  focus.ControlFocused(3);
  EXPECT_EQ(focus.Focused(), 3u);
  EXPECT_EQ(focus.Tab(std::nullopt, false), 0u) << "the place pressed is forgotten once a control has the focus";

  focus.Reset(controls, 1);
  EXPECT_EQ(focus.Focused(), std::nullopt) << "a disabled control takes no autofocus";
  focus.Reset(controls, std::nullopt);
  EXPECT_EQ(focus.Focused(), std::nullopt);
}

// A field's label above it, the field, a check box with text beside it and its label apart below
// it, and a last field: a point's label and its place among the controls.
TEST(PageFocusTest, APressOnThePageIsAPlaceInPageOrder) {
  const std::vector<HitControl> controls = {{{16, 40, 436, 64}, false}, {{16, 80, 100, 104}, true},
                                            {{16, 150, 436, 174}, false}};
  const std::vector<LabelText> labels = {{{16, 18, 80, 38}, 0}, {{16, 112, 90, 132}, 1}};
  struct Row {
    const char* where;
    int x;
    int y;
    std::optional<size_t> label_of;
    size_t place;
  } const rows[] = {
      {"above everything", 300, 10, std::nullopt, 0},
      {"on the field's label", 30, 25, 0, 0},
      {"beside the label", 200, 25, std::nullopt, 0},
      {"beside the field, on its line", 500, 50, std::nullopt, 0},
      {"on the text beside the box", 200, 90, std::nullopt, 2},
      {"on the box's label apart from it", 40, 120, 1, 2},
      {"below every control", 30, 300, std::nullopt, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.where);
    const PageHit hit = HitTest(controls, labels, row.x, row.y);
    EXPECT_EQ(hit.label_of, row.label_of);
    EXPECT_EQ(hit.place, row.place);
  }
}

}  // namespace
}  // namespace kelvaro::browser
