#include "widgets/input_router.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "widgets/focus_search.h"
#include "widgets/key_state.h"
#include "widgets/scroll_into_view.h"
#include "widgets/surface.h"
#include "widgets/windows_services.h"

namespace kelvaro::widgets {

Widget* InputRouter::HitTop(Point p) const {
  Widget* root = surface_.layers().InteractiveRoot();
  return root ? root->HitTest(p) : nullptr;
}

void InputRouter::LayersChanged() {
  // What was under the pointer or pressed may now be covered or gone.
  pressed_.reset();
  if (pointer_) UpdateHover(*pointer_);
  else ClearHover();
}

void InputRouter::ClearHover() {
  auto old = std::move(hovered_);
  hovered_.clear();
  for (auto& w : old) {
    if (auto alive = w.lock()) alive->OnPointerLeave();
  }
}

void InputRouter::UpdateHover(Point p) {
  std::vector<std::shared_ptr<Widget>> path;
  for (Widget* w = HitTop(p); w; w = w->parent()) {
    if (w->accepts_pointer()) path.push_back(w->shared_from_this());
  }
  std::vector<std::shared_ptr<Widget>> old;
  for (auto& w : hovered_) {
    if (auto alive = w.lock()) old.push_back(alive);
  }
  auto in = [](const std::vector<std::shared_ptr<Widget>>& list, const std::shared_ptr<Widget>& w) {
    return std::find(list.begin(), list.end(), w) != list.end();
  };
  hovered_.clear();
  for (auto& w : path) hovered_.push_back(w);
  for (auto& w : old) {
    if (!in(path, w)) w->OnPointerLeave();
  }
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    if (!in(old, *it)) (*it)->OnPointerEnter();
  }
  Cursor cursor = Cursor::kArrow;
  for (auto& w : path) {
    if (w->cursor() != Cursor::kArrow) {
      cursor = w->cursor();
      break;
    }
  }
  surface_.host().SetCursor(cursor);
}

int InputRouter::CountClicks(const KelvaroInputEvent& press) {
  const std::uint64_t now = surface_.host().NowMs();
  const DoubleClickLimits limits = WindowsDoubleClickLimits();
  // A third press starts over, as Windows sends a double click's next press as a single one.
  const bool second = last_press_ && last_press_->clicks == 1 && last_press_->button == press.button &&
                      now - last_press_->at_ms <= limits.time_ms && std::abs(press.x - last_press_->x) <= limits.width / 2 &&
                      std::abs(press.y - last_press_->y) <= limits.height / 2;
  last_press_ = Press{now, press.x, press.y, press.button, second ? 2 : 1};
  return last_press_->clicks;
}

void InputRouter::Handle(const KelvaroInputEvent& event, double scale) {
  const Point p{static_cast<float>(event.x / scale), static_cast<float>(event.y / scale)};
  const PointerEvent pe{p, event.button};
  switch (event.kind) {
    case KELVARO_INPUT_POINTER_MOVE: {
      pointer_ = p;
      UpdateHover(p);
      if (auto pressed = pressed_.lock()) pressed->OnPointerMove(pe);
      break;
    }
    case KELVARO_INPUT_POINTER_LEAVE:
      pointer_.reset();
      ClearHover();
      break;
    case KELVARO_INPUT_POINTER_DOWN:
      PointerDown(event, p);
      break;
    case KELVARO_INPUT_POINTER_UP: {
      auto pressed = pressed_.lock();
      pressed_.reset();
      if (pressed) {
        Widget* hit = HitTop(p);
        pressed->OnPointerUp(pe, hit && IsWithin(pressed.get(), hit));
      }
      break;
    }
    case KELVARO_INPUT_POINTER_WHEEL: {
      pointer_ = p;
      const float notches = static_cast<float>(event.wheel_delta) / WHEEL_DELTA;
      for (Widget* w = HitTop(p); w; w = w->parent()) {
        if (w->OnWheel(notches)) break;
      }
      UpdateHover(p);
      break;
    }
    case KELVARO_INPUT_KEY_DOWN:
      Key(event);
      break;
    case KELVARO_INPUT_CHARACTER:
      if (surface_.layers().InteractiveRoot()) {
        const std::shared_ptr<Widget> f = surface_.focused() ? surface_.focused()->shared_from_this() : nullptr;
        if (f) f->OnCharacter(static_cast<wchar_t>(event.character));
      }
      break;
    case KELVARO_INPUT_FOCUS_LOST:
      surface_.focus().KeyboardLost();
      break;
    case KELVARO_INPUT_FOCUS_GAINED:
      surface_.focus().KeyboardGained(surface_.FocusRoot());
      break;
    default:
      break;  // a key's release: every control acts on the press
  }
}

void InputRouter::PointerDown(const KelvaroInputEvent& event, Point p) {
  PointerEvent press{p, event.button};
  press.clicks = CountClicks(event);
  pointer_ = p;
  UpdateHover(p);
  Widget* root = surface_.layers().InteractiveRoot();
  if (!root) return;  // busy: nothing reacts
  Widget* target = HitTop(p);
  if (!target && !root->bounds().Contains(p)) {
    // A press outside the list or dialog on top.
    if (surface_.layers().popup()) surface_.ClosePopup();
    else surface_.dialogs().DismissOnOutsidePress();
    return;
  }
  if (event.button == 1) {
    // The focus goes to the control pressed, without a ring; a press on an empty spot or on a
    // control that takes no focus (disabled, a text) leaves it where it was and hides the ring,
    // as toolkits do, so the next Tab goes on from there.
    Widget* focus = target;
    while (focus && !focus->focusable()) focus = focus->parent();
    if (focus) surface_.focus().SetFocus(focus, FocusReason::kPointer);
    else surface_.focus().SetRingVisible(false);
  }
  if (target) {
    pressed_ = target->weak_from_this();
    target->OnPointerDown(press);
  }
}

void InputRouter::Key(const KelvaroInputEvent& event) {
  const std::uint32_t key = event.key;
  Widget* root = surface_.layers().InteractiveRoot();
  if (!root || IsModifierKey(key)) return;
  const Modifiers modifiers = ReadModifiers(event.modifiers, event.key_flags);
  FocusManager& focus = surface_.focus();
  // A key used on the page shows where the focus is, as toolkits do.
  focus.SetRingVisible(true);
  // Held while it handles the key: a button that closes its own dialog must outlive its press.
  const std::shared_ptr<Widget> f = focus.focused() ? focus.focused()->shared_from_this() : nullptr;
  if (f && f->OnKeyDown(key, modifiers)) return;
  // The control may have changed the layers (Tab closes an open list and goes on from its
  // drop-down).
  root = surface_.layers().InteractiveRoot();
  if (!root) return;
  if (key == VK_TAB) {
    focus.Advance(root, modifiers.shift);
  } else if (key == VK_ESCAPE) {
    if (surface_.layers().popup()) surface_.ClosePopup();
    else surface_.dialogs().PressCancel();
  } else {
    ScrollByKey(key, f.get(), root);
  }
}

}  // namespace kelvaro::widgets
