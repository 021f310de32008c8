#include "widgets/focus_manager.h"

#include "widgets/focus_search.h"
#include "widgets/scroll_into_view.h"
#include "widgets/surface.h"

namespace kelvaro::widgets {

Widget* FocusManager::focused() const {
  Widget* w = focused_.lock().get();
  return w && Shown(w) ? w : nullptr;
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
  auto old = focused_.lock();
  if (old.get() != widget) {
    focused_ = widget ? widget->weak_from_this() : std::weak_ptr<Widget>();
    // Another focus given while the view is away replaces the one kept for its return.
    away_.reset();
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

std::weak_ptr<Widget> FocusManager::TakeAsideUnless(Widget* interactive_root) {
  Widget* f = focused();
  if (!f || IsWithin(interactive_root, f)) return {};
  std::weak_ptr<Widget> kept = focused_;
  SetFocus(nullptr, FocusReason::kRestore);
  return kept;
}

void FocusManager::GiveBack(const std::weak_ptr<Widget>& kept) {
  auto back = kept.lock();
  if (back && !focused() && Shown(back.get()) && back->focusable()) SetFocus(back.get(), FocusReason::kRestore);
}

void FocusManager::KeyboardLost() {
  if (!focused()) return;  // nothing to keep, or kept already
  const std::weak_ptr<Widget> kept = focused_;
  SetFocus(nullptr, FocusReason::kRestore);
  away_ = kept;
}

void FocusManager::KeyboardGained(Widget* interactive_root) {
  const std::weak_ptr<Widget> kept = std::move(away_);
  away_.reset();
  auto back = kept.lock();
  // Only where input goes now: a dialog opened meanwhile has the focus of its own.
  if (back && interactive_root && IsWithin(interactive_root, back.get())) GiveBack(kept);
}

void FocusManager::AfterLayout() {
  if (reveal_pending_) Reveal();
}

void FocusManager::Reveal() {
  reveal_pending_ = false;
  if (Widget* w = focused()) ScrollIntoView(*w);
}

}  // namespace kelvaro::widgets
