#pragma once
// The one owner of the focused widget. The focus is given with a reason, and the reason alone
// decides whether the ring shows and whether the control is scrolled into view:
//   kKeyboard  Tab, Shift+Tab: the ring shows, the control comes into view;
//   kPointer   a press on a control: no ring, nothing scrolls;
//   kScreen    a screen's Surface::Focus: the ring as the last input left it, into view;
//   kOpen      a dialog or list takes its first focus as it opens: the ring as the last input left
//              it, into view only while the keyboard is in use (who reads a tall dialog with the
//              mouse starts at its top);
//   kRestore   the focus given back, to the control a covering layer kept aside or to the one
//              that had it when the view lost the keyboard: as kOpen.
// A key used shows the ring on the focused control, a press of the pointer anywhere hides it.
// The manager asks for the frame that shows a change; widgets hear of it through OnFocusChanged.
// A control kept (focused, set aside, kept while the view is away) is the widget or, once that
// is gone from the page, the control made anew in its place with the same focus key: the
// focus follows it there with the reason kRestore.

#include <memory>
#include <string>

#include "widgets/widget.h"

namespace kelvaro::widgets {

enum class FocusReason { kKeyboard, kPointer, kScreen, kOpen, kRestore };

// A control the focus is kept for: the widget, and the focus key of a control made anew in its
// place.
struct KeptFocus {
  std::weak_ptr<Widget> widget;
  std::string key;
  bool empty() const { return widget.expired() && key.empty(); }
};

class FocusManager {
 public:
  explicit FocusManager(Surface& surface) : surface_(surface) {}

  // The focused widget while it is shown on the surface (a control taken out of the tree or
  // hidden has no keyboard), else null.
  Widget* focused() const;
  // Whether the focus shows as a ring: it was given or last used by the keyboard.
  bool ring_visible() const { return ring_visible_; }

  // Gives the focus (null: to nothing).
  void SetFocus(Widget* widget, FocusReason reason);
  // From the focused control to the next (backwards: previous) under root, wrapping.
  void Advance(Widget* root, bool backwards);
  // The preferred control when it is under root and can take the focus, else root's first.
  void FocusFirstIn(Widget* root, const std::weak_ptr<Widget>& preferred, FocusReason reason);
  void SetRingVisible(bool visible);

  // A layer covers the focused control (not under the new interactive root): the control, kept
  // aside for when its layer is on top again, and nothing focused meanwhile.
  KeptFocus TakeAsideUnless(Widget* interactive_root);
  // Gives the kept control back while nothing else took the focus in between.
  void GiveBack(const KeptFocus& kept);

  // The view lost the keyboard to another window: the focus goes, kept for when it comes back
  // (the card that opened the sign-in window still has it then, and Tab goes on from it).
  void KeyboardLost();
  void KeyboardGained(Widget* interactive_root);

  // After each layout: a focused control that the page made anew hands the focus to its
  // successor, and a control focused before the layout that places it is brought into view.
  void AfterLayout();
  bool Shown(const Widget* widget) const;

 private:
  void Reveal();
  // The kept control as it is now, if it is shown under root and takes the focus: the widget,
  // or the one with its key.
  Widget* Resolve(const KeptFocus& kept, Widget* root) const;

  Surface& surface_;
  KeptFocus focused_;  // the key: of the focused widget, kept while no other widget takes the focus
  bool ring_visible_ = false;
  bool reveal_pending_ = false;
  KeptFocus away_;  // focused when the view lost the keyboard
};

}  // namespace kelvaro::widgets
