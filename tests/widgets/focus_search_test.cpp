// Where Tab goes, and how a key's modifiers read, with no surface and no window: a tree of bare
// widgets that take the focus or not, and the engine's modifier bits.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/engine_api.h"
#include "widgets/focus_search.h"
#include "widgets/key_state.h"

namespace kelvaro::widgets {
namespace {

class Node : public Widget {
 public:
  Node(std::string name, bool focusable, WidgetList children = {}) : name_(std::move(name)), focusable_(focusable) {
    for (auto& c : children) AddChild(std::move(c));
  }
  Size Measure(const Constraints&, Resources&) override { return {}; }
  bool focusable() const override { return focusable_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  bool focusable_;
};

struct Tree {
  std::map<std::string, Widget*> by_name;
  WidgetPtr Make(const std::string& name, bool focusable, WidgetList children = {}) {
    auto node = std::make_shared<Node>(name, focusable, std::move(children));
    by_name[name] = node.get();
    return node;
  }
  const char* NameOf(const Widget* w) const {
    return w ? static_cast<const Node*>(w)->name().c_str() : "nothing";
  }
};

TEST(FocusSearchTest, TabGoesInReadingOrderSkipsWhatCannotBeUsedWrapsAndStaysInItsRoot) {
  Tree t;
  // A page: a header row, the cards (the second one disabled), a box hidden now, the footer. A
  // card that takes the focus comes before the controls inside it.
  auto hidden = t.Make("hidden box", false, {t.Make("in the hidden box", true)});
  auto page = t.Make("page", false,
                     {t.Make("header", false, {t.Make("logo", false), t.Make("language", true)}),
                      t.Make("cards", false,
                             {t.Make("citizen", true, {t.Make("inside the citizen card", true)}),
                              t.Make("professional (disabled)", false)}),
                      hidden, t.Make("footer", false, {t.Make("report", true), t.Make("exit", true)})});
  hidden->SetVisible(false);
  auto dialog = t.Make("dialog", false, {t.Make("title", false), t.Make("cancel", true), t.Make("confirm", true)});
  auto list = t.Make("open list", true);
  auto empty = t.Make("nothing to focus", false, {t.Make("text", false)});

  std::string order;
  for (Widget* w : FocusOrder(page.get())) order += std::string(t.NameOf(w)) + "; ";
  EXPECT_EQ(order, "language; citizen; inside the citizen card; report; exit; ");

  struct Row {
    const char* what;
    WidgetPtr root;
    const char* from;  // null: nothing focused
    bool backwards;
    const char* to;
  };
  const Row rows[] = {
      {"Tab from nothing: the first", page, nullptr, false, "language"},
      {"Shift+Tab from nothing: the last", page, nullptr, true, "exit"},
      {"header to the cards", page, "language", false, "citizen"},
      {"a card to the control inside it", page, "citizen", false, "inside the citizen card"},
      {"past the disabled and the hidden", page, "inside the citizen card", false, "report"},
      {"back past them", page, "report", true, "inside the citizen card"},
      {"wraps at the end", page, "exit", false, "language"},
      {"wraps at the start", page, "language", true, "exit"},
      {"a control that cannot be used now: from the start", page, "professional (disabled)", false, "language"},
      {"a dialog keeps Tab inside: from its last", dialog, "confirm", false, "cancel"},
      {"and backwards from its first", dialog, "cancel", true, "confirm"},
      {"the focus outside the dialog: into it", dialog, "exit", false, "cancel"},
      {"an open list keeps the keyboard", list, "open list", false, "open list"},
      {"a root with nothing to focus", empty, nullptr, false, "nothing"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const Widget* from = r.from ? t.by_name.at(r.from) : nullptr;
    EXPECT_STREQ(t.NameOf(NextFocusable(r.root.get(), from, r.backwards)), r.to);
  }
  EXPECT_STREQ(t.NameOf(FirstFocusable(page.get())), "language");
  EXPECT_STREQ(t.NameOf(FirstFocusable(empty.get())), "nothing");
}

// The modifiers as the engine reports them, left and right apart: AltGr (the left Ctrl with the
// right Alt) is neither Ctrl nor Alt, so it makes no shortcut and presses nothing as Alt would;
// Ctrl with the left Alt is both.
TEST(KeyStateTest, ModifiersReadAsWindowsReportsThem) {
  constexpr std::uint32_t kLeftCtrl = KELVARO_MODIFIER_LEFT_CONTROL, kRightCtrl = KELVARO_MODIFIER_RIGHT_CONTROL,
                          kLeftAlt = KELVARO_MODIFIER_LEFT_ALT, kRightAlt = KELVARO_MODIFIER_RIGHT_ALT;
  struct Row {
    const char* what;
    std::uint32_t modifiers, flags;
    bool shift, control, alt, altgr, repeat, command;
  };
  const Row rows[] = {
      {"none", 0, 0, false, false, false, false, false, false},
      {"Shift", KELVARO_MODIFIER_SHIFT, 0, true, false, false, false, false, false},
      {"left Ctrl", kLeftCtrl, 0, false, true, false, false, false, true},
      {"right Ctrl", kRightCtrl, 0, false, true, false, false, false, true},
      {"left Alt", kLeftAlt, 0, false, false, true, false, false, false},
      {"right Alt alone (a layout with no AltGr)", kRightAlt, 0, false, false, true, false, false, false},
      {"AltGr", kLeftCtrl | kRightAlt, 0, false, false, false, true, false, false},
      {"Ctrl and the left Alt", kLeftCtrl | kLeftAlt, 0, false, true, true, false, false, false},
      {"the right Ctrl with AltGr", kLeftCtrl | kRightAlt | kRightCtrl, 0, false, true, false, true, false, false},
      {"the keyboard's repeat", 0, KELVARO_KEY_REPEAT, false, false, false, false, true, false},
      {"an extended key is no repeat", 0, KELVARO_KEY_EXTENDED, false, false, false, false, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const Modifiers m = ReadModifiers(r.modifiers, r.flags);
    EXPECT_EQ(m.shift, r.shift);
    EXPECT_EQ(m.control, r.control);
    EXPECT_EQ(m.alt, r.alt);
    EXPECT_EQ(m.altgr, r.altgr);
    EXPECT_EQ(m.repeat, r.repeat);
    EXPECT_EQ(m.command(), r.command);
  }
}

}  // namespace
}  // namespace kelvaro::widgets
