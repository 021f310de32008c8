#include "widgets/focus_manager.h"

#include "widgets/focus_search.h"
#include "widgets/scroll_into_view.h"
#include "widgets/surface.h"

namespace kelvaro::widgets {

Widget* FocusManager::focused() const {
  Widget* w = focused_.widget.lock().get();
  return w && Shown(w) ? w : nullptr;
}

Widget* FocusManager::Resolve(const KeptFocus& kept, Widget* root) const {
  if (!root) return nullptr;
  auto widget = kept.widget.lock();
  if (widget && IsWithin(root, widget.get()) && Shown(widget.get()) && widget->focusable()) return widget.get();
  // Still shown, only not usable here now: no other control stands in for it.
  if (widget && Shown(widget.get())) return nullptr;
  // Gone from the page, or hidden: the control made anew in its place.
  return FocusableWithKey(root, kept.key);
}

bool FocusManager::Shown(const Widget* widget) const {
  if (!widget || widget->surface() != &surface_) return false;
  for (const Widget* w = widget; w; w = w->parent()) {
    if (!w->visible()) return false;
  }
  return true;
}

void FocusManager::SetFocus(Widget* widget, FocusReason reason) {
  if (reason == FocusReason::kKeyboard) SetRingVisible(true);
  if (reason == FocusReason::kPointer) SetRingVisible(false);
  auto old = focused_.widget.lock();
  if (old.get() != widget) {
    focused_ = widget ? KeptFocus{widget->weak_from_this(), widget->focus_key()} : KeptFocus{};
    // Another focus given while the view is away replaces the one kept for its return.
    away_ = {};
    if (old) old->OnFocusChanged(false);
    if (widget) widget->OnFocusChanged(true);
    // The ring moves with the focus; a widget that looks the same focused need not know.
    surface_.RequestFrame();
  }
  const bool reveal = reason == FocusReason::kKeyboard || reason == FocusReason::kScreen ||
                      ((reason == FocusReason::kOpen || reason == FocusReason::kRestore) && ring_visible_);
  if (reveal && widget) {
    // Where the last layout placed it, and again once the layout that is due has placed it anew
    // (a dialog just opened has none yet).
    Reveal();
    reveal_pending_ = surface_.layout_pending();
  }
}

void FocusManager::Advance(Widget* root, bool backwards) {
  if (Widget* next = NextFocusable(root, focused(), backwards)) SetFocus(next, FocusReason::kKeyboard);
}

void FocusManager::FocusFirstIn(Widget* root, const std::weak_ptr<Widget>& preferred, FocusReason reason) {
  auto wanted = preferred.lock();
  if (wanted && IsWithin(root, wanted.get()) && Shown(wanted.get()) && wanted->focusable()) {
    SetFocus(wanted.get(), reason);
  } else if (Widget* first = FirstFocusable(root)) {
    SetFocus(first, reason);
  }
}

void FocusManager::SetRingVisible(bool visible) {
  if (ring_visible_ == visible) return;
  ring_visible_ = visible;
  if (focused()) surface_.RequestFrame();  // its ring comes or goes
}

KeptFocus FocusManager::TakeAsideUnless(Widget* interactive_root) {
  Widget* f = focused();
  if (!f || IsWithin(interactive_root, f)) return {};
  KeptFocus kept = focused_;
  SetFocus(nullptr, FocusReason::kRestore);
  return kept;
}

void FocusManager::GiveBack(const KeptFocus& kept) {
  if (focused()) return;
  if (Widget* back = Resolve(kept, surface_.layers().InteractiveRoot())) SetFocus(back, FocusReason::kRestore);
}

void FocusManager::KeyboardLost() {
  if (!focused()) return;  // nothing to keep, or kept already
  const KeptFocus kept = focused_;
  SetFocus(nullptr, FocusReason::kRestore);
  away_ = kept;
}

void FocusManager::KeyboardGained(Widget* interactive_root) {
  const KeptFocus kept = std::move(away_);
  away_ = {};
  // Only where input goes now: a dialog opened meanwhile has the focus of its own.
  if (focused()) return;
  if (Widget* back = Resolve(kept, interactive_root)) SetFocus(back, FocusReason::kRestore);
}

void FocusManager::AfterLayout() {
  // The focused control was made anew (a slot given a new child, a page rebuilt): the new one
  // with its key has the focus, the ring as it was.
  if (!focused() && !focused_.key.empty()) {
    if (Widget* successor = FocusableWithKey(surface_.layers().InteractiveRoot(), focused_.key)) {
      SetFocus(successor, FocusReason::kRestore);
    }
  }
  if (reveal_pending_) Reveal();
}

void FocusManager::Reveal() {
  reveal_pending_ = false;
  if (Widget* w = focused()) ScrollIntoView(*w);
}

}  // namespace kelvaro::widgets
