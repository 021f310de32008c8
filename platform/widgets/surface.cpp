#include "widgets/surface.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "widgets/controls.h"
#include "widgets/text_field.h"
#include "widgets/windows_services.h"

namespace kelvaro::widgets {
namespace {

constexpr std::uint32_t kAnimationMs = 40;

bool Contains(const Widget* root, const Widget* w) {
  for (; w; w = w->parent()) {
    if (w == root) return true;
  }
  return false;
}

void CollectFocusable(Widget* w, std::vector<Widget*>& out) {
  if (!w->visible()) return;
  if (w->focusable()) out.push_back(w);
  for (auto& c : w->children()) CollectFocusable(c.get(), out);
}

Widget* FirstFocusable(Widget* root) {
  std::vector<Widget*> order;
  if (root) CollectFocusable(root, order);
  return order.empty() ? nullptr : order.front();
}

void CollectScrollViews(Widget* w, std::vector<ScrollView*>& out) {
  if (!w->visible()) return;
  if (auto* view = dynamic_cast<ScrollView*>(w)) out.push_back(view);
  for (auto& c : w->children()) CollectScrollViews(c.get(), out);
}

bool IsModifierKey(std::uint32_t key) {
  switch (key) {
    case VK_SHIFT: case VK_LSHIFT: case VK_RSHIFT:
    case VK_CONTROL: case VK_LCONTROL: case VK_RCONTROL:
    case VK_MENU: case VK_LMENU: case VK_RMENU:
      return true;
    default:
      return false;
  }
}

// How far a page key moves a view of this height: a page keeps one line of what was shown.
float KeyScrollDelta(std::uint32_t key, float view_height) {
  constexpr float kLine = 40;
  const float page = std::max(kLine, view_height - kLine);
  switch (key) {
    case VK_NEXT: return page;
    case VK_PRIOR: return -page;
    case VK_DOWN: return kLine;
    case VK_UP: return -kLine;
    case VK_END: return kUnbounded;
    case VK_HOME: return -kUnbounded;
    default: return 0;
  }
}

}  // namespace

Surface::Surface(WidgetHost& host, Resources& resources) : host_(host), resources_(resources) {
  BoxStyle box = Container::CardStyle();
  box.padding = Insets::All(24);
  busy_box_ = std::make_shared<Container>(std::make_shared<Spinner>(36), box);
  Attach(busy_box_);
}

Surface::~Surface() {
  if (notice_timer_) host_.CancelTimer(notice_timer_);
  if (animation_timer_) host_.CancelTimer(animation_timer_);
  for (auto& p : pages_) Detach(p.view);
  for (auto& d : dialogs_) Detach(d.layer.view);
  if (popup_) Detach(popup_->content);
  if (notice_) Detach(notice_);
  Detach(busy_box_);
}

void Surface::Attach(const WidgetPtr& root) {
  root->parent_ = nullptr;
  root->surface_ = this;
}

void Surface::Detach(const WidgetPtr& root) { root->surface_ = nullptr; }

Surface::Layer Surface::AttachLayer(WidgetPtr content) {
  // A page or dialog that fits its room is laid out and drawn as it would be alone; one taller
  // than its room scrolls, so nothing it holds lies out of reach in a small window.
  Layer layer{content, std::make_shared<ScrollView>(content, ScrollView::Fit::kRoom)};
  Attach(layer.view);
  return layer;
}

void Surface::RequestLayout() {
  needs_layout_ = true;
  RequestFrame();
}

void Surface::RequestFrame() {
  if (frame_requested_) return;
  frame_requested_ = true;
  host_.RequestFrame();
}

// ---- layers

void Surface::PushPage(WidgetPtr page) {
  pages_.push_back(AttachLayer(std::move(page)));
  LayersChanged();
}

bool Surface::PopPage() {
  if (pages_.size() < 2) return false;
  Detach(pages_.back().view);
  pages_.pop_back();
  LayersChanged();
  return true;
}

DialogId Surface::ShowDialog(WidgetPtr content, DialogOptions options) {
  const DialogId id = next_dialog_++;
  dialogs_.push_back({id, AttachLayer(std::move(content)), std::move(options)});
  LayersChanged();
  // The dialog takes the focus at once, on its default button; what had it gets it back when
  // the dialog closes (LayersChanged kept it aside).
  if (!busy_) FocusFirstIn(dialogs_.back().layer.view.get(), dialogs_.back().options.initial_focus);
  return id;
}

bool Surface::CloseDialog(DialogId id) {
  auto it = std::find_if(dialogs_.begin(), dialogs_.end(), [&](const Dialog& d) { return d.id == id; });
  if (it == dialogs_.end()) return false;
  Detach(it->layer.view);
  dialogs_.erase(it);
  LayersChanged();
  return true;
}

bool Surface::SetDialogDismissible(DialogId id, bool dismissible) {
  auto it = std::find_if(dialogs_.begin(), dialogs_.end(), [&](const Dialog& d) { return d.id == id; });
  if (it == dialogs_.end()) return false;
  it->options.dismissible = dismissible;
  return true;
}

bool Surface::IsDialogShown(DialogId id) const {
  return std::any_of(dialogs_.begin(), dialogs_.end(), [&](const Dialog& d) { return d.id == id; });
}

void Surface::SetBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  LayersChanged();
}

void Surface::ShowNotice(const std::string& text, std::uint32_t duration_ms, NoticeKind kind) {
  if (notice_timer_) host_.CancelTimer(notice_timer_);
  notice_timer_ = 0;
  if (notice_) Detach(notice_);
  BoxStyle box;
  box.padding = Insets::Symmetric(18, 12);
  box.background = kind == NoticeKind::kError ? colors::kError : colors::kNotice;
  box.radius = 8;
  box.shadow = true;
  notice_ = std::make_shared<Container>(std::make_shared<Text>(text, styles::Body().WithColor(colors::kWhite)), box);
  notice_text_ = text;
  Attach(notice_);
  notice_timer_ = host_.StartTimer(duration_ms, false, [this] {
    notice_timer_ = 0;
    DismissNotice();
  });
  RequestLayout();
}

void Surface::DismissNotice() {
  if (!notice_) return;
  Detach(notice_);
  notice_.reset();
  notice_text_.clear();
  RequestFrame();
}

void Surface::ShowPopup(WidgetPtr content, Rect anchor, std::function<void()> on_closed) {
  ClosePopup();
  Attach(content);
  popup_ = Popup{std::move(content), anchor, std::move(on_closed)};
  LayersChanged();
  // A list that takes keys has the keyboard while it is open.
  FocusFirstIn(popup_->content.get(), {});
}

void Surface::ClosePopup() {
  if (!popup_) return;
  Popup closed = std::move(*popup_);
  popup_.reset();
  Detach(closed.content);
  LayersChanged();
  if (closed.on_closed) closed.on_closed();
}

void Surface::LayersChanged() {
  // What was under the pointer or focused may now be covered or gone.
  pressed_.reset();
  // The busy overlay only holds input back: the field under it keeps the keyboard.
  if (Widget* f = focused(); f && !busy_ && !Contains(InteractiveRoot(), f)) {
    // Covered: its layer keeps it for when it is on top again.
    if (Layer* holder = LayerHolding(f)) holder->covered_focus = focused_;
    SetFocus(nullptr, false);
  }
  if (!busy_ && !popup_) {
    if (Layer* top = TopLayer()) {
      if (auto back = top->covered_focus.lock()) {
        top->covered_focus.reset();
        if (!focused() && Shown(back.get()) && back->focusable()) SetFocus(back.get(), focus_visible_);
      }
    }
  }
  if (pointer_) UpdateHover(*pointer_);
  else ClearHover();
  RequestLayout();
}

Surface::Layer* Surface::TopLayer() {
  if (!dialogs_.empty()) return &dialogs_.back().layer;
  return pages_.empty() ? nullptr : &pages_.back();
}

Surface::Layer* Surface::LayerHolding(const Widget* widget) {
  for (auto& d : dialogs_) {
    if (Contains(d.layer.view.get(), widget)) return &d.layer;
  }
  for (auto& p : pages_) {
    if (Contains(p.view.get(), widget)) return &p;
  }
  return nullptr;
}

Widget* Surface::InteractiveRoot() const {
  if (busy_) return nullptr;
  if (popup_) return popup_->content.get();
  if (!dialogs_.empty()) return dialogs_.back().layer.view.get();
  return pages_.empty() ? nullptr : pages_.back().view.get();
}

Widget* Surface::HitTop(Point p) const {
  Widget* root = InteractiveRoot();
  return root ? root->HitTest(p) : nullptr;
}

// ---- layout and drawing

void Surface::LayoutNow(Size logical_size, double scale) {
  size_ = logical_size;
  scale_ = scale;
  LayoutAll();
}

void Surface::LayoutAll() {
  needs_layout_ = false;
  resources_.SetScale(static_cast<float>(scale_));
  const float w = size_.width, h = size_.height;
  for (auto& page : pages_) {
    page.view->Layout({w, h}, resources_);
    page.view->Arrange({0, 0, w, h});
  }
  auto centre = [&](const WidgetPtr& widget, float max_width) {
    const Size s = widget->Layout({std::min(max_width, std::max(0.0f, w - 48)), std::max(0.0f, h - 48)}, resources_);
    widget->Arrange({std::round((w - s.width) / 2), std::round((h - s.height) / 2), s.width, s.height});
  };
  for (auto& d : dialogs_) centre(d.layer.view, 520);
  if (busy_) centre(busy_box_, 200);
  if (popup_) {
    const Size s = popup_->content->Layout({popup_->anchor.width, std::max(0.0f, h - popup_->anchor.y - 8)}, resources_);
    float y = popup_->anchor.y;
    if (y + s.height > h) y = std::max(0.0f, h - s.height);
    popup_->content->Arrange({popup_->anchor.x, y, std::max(s.width, popup_->anchor.width), s.height});
  }
  if (notice_) {
    const Size s = notice_->Layout({std::min(600.0f, std::max(0.0f, w - 32)), h}, resources_);
    notice_->Arrange({std::round((w - s.width) / 2), h - s.height - 24, s.width, s.height});
  }
  if (reveal_pending_) RevealFocused();
}

void Surface::Draw(const KelvaroFrame& frame) {
  frame_requested_ = false;
  if (!frame.pixels || frame.width <= 0 || frame.height <= 0) return;
  const double scale = frame.scale > 0 ? frame.scale : 1.0;
  const Size logical{static_cast<float>(frame.width / scale), static_cast<float>(frame.height / scale)};
  if (logical.width != size_.width || logical.height != size_.height || scale != scale_) needs_layout_ = true;
  size_ = logical;
  scale_ = scale;
  if (needs_layout_) LayoutAll();
  resources_.SetScale(static_cast<float>(scale));  // another surface may have laid out at another

  Gdiplus::Bitmap bitmap(frame.width, frame.height, frame.stride, PixelFormat32bppPARGB,
                         reinterpret_cast<BYTE*>(frame.pixels));
  Gdiplus::Graphics graphics(&bitmap);
  graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
  graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
  graphics.SetPageUnit(Gdiplus::UnitPixel);
  graphics.ScaleTransform(static_cast<Gdiplus::REAL>(scale), static_cast<Gdiplus::REAL>(scale));
  Canvas canvas(graphics, resources_,
                {frame.pixels, frame.width, frame.height, frame.stride / 4, static_cast<float>(scale)});
  canvas.Clear(colors::kBackground);
  const Rect all{0, 0, size_.width, size_.height};
  if (!pages_.empty()) pages_.back().view->Paint(canvas);
  for (auto& d : dialogs_) {
    canvas.FillRect(all, colors::kScrim);
    d.layer.view->Paint(canvas);
  }
  if (busy_) {
    canvas.FillRect(all, colors::kScrim);
    busy_box_->Paint(canvas);
  }
  if (popup_) popup_->content->Paint(canvas);
  if (notice_) notice_->Paint(canvas);
  UpdateAnimation(canvas.animating());
}

void Surface::UpdateAnimation(bool animating) {
  if (animating && !animation_timer_) {
    animation_timer_ = host_.StartTimer(kAnimationMs, true, [this] { RequestFrame(); });
  } else if (!animating && animation_timer_) {
    host_.CancelTimer(animation_timer_);
    animation_timer_ = 0;
  }
}

// ---- input

void Surface::ClearHover() {
  auto old = std::move(hovered_);
  hovered_.clear();
  for (auto& w : old) {
    if (auto alive = w.lock()) alive->OnPointerLeave();
  }
}

void Surface::UpdateHover(Point p) {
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
  host_.SetCursor(cursor);
}

Widget* Surface::focused() const {
  Widget* w = focused_.lock().get();
  return w && Shown(w) ? w : nullptr;
}

bool Surface::Shown(const Widget* widget) const {
  if (!widget || widget->surface() != this) return false;
  for (const Widget* w = widget; w; w = w->parent()) {
    if (!w->visible()) return false;
  }
  return true;
}

void Surface::Focus(Widget* widget) { SetFocus(widget, true); }

void Surface::SetFocus(Widget* widget, bool reveal) {
  auto old = focused_.lock();
  if (old.get() != widget) {
    focused_ = widget ? widget->weak_from_this() : std::weak_ptr<Widget>();
    if (old) old->OnFocusChanged(false);
    if (widget) widget->OnFocusChanged(true);
    RequestFrame();
  }
  if (reveal && widget) {
    // Where the last layout placed it, and again once the layout that is due has placed it anew
    // (a dialog just opened has none yet).
    RevealFocused();
    reveal_pending_ = needs_layout_;
  }
}

void Surface::FocusFirstIn(Widget* root, const std::weak_ptr<Widget>& preferred) {
  // Scrolled to only while the keyboard is in use: one who reads a dialog taller than the window
  // with the mouse starts at its top.
  auto wanted = preferred.lock();
  if (wanted && Contains(root, wanted.get()) && Shown(wanted.get()) && wanted->focusable()) {
    SetFocus(wanted.get(), focus_visible_);
  } else if (Widget* first = FirstFocusable(root)) {
    SetFocus(first, focus_visible_);
  }
}

void Surface::SetFocusVisible(bool visible) {
  if (focus_visible_ == visible) return;
  focus_visible_ = visible;
  if (focused()) RequestFrame();  // its ring comes or goes
}

void Surface::RevealFocused() {
  reveal_pending_ = false;
  Widget* w = focused();
  if (!w) return;
  // From the innermost scroll view out: each one brings the control (with its ring) into its
  // room, and the next one the place where the inner one now shows it.
  constexpr float kRingRoom = 4;
  for (Widget* a = w->parent(); a; a = a->parent()) {
    if (auto* view = dynamic_cast<ScrollView*>(a)) {
      const Rect& b = w->bounds();
      view->Reveal({b.x - kRingRoom, b.y - kRingRoom, b.width + 2 * kRingRoom, b.height + 2 * kRingRoom});
    }
  }
}

void Surface::MoveFocus(bool backwards) {
  std::vector<Widget*> order;
  if (Widget* root = InteractiveRoot()) CollectFocusable(root, order);
  if (order.empty()) return;
  auto it = std::find(order.begin(), order.end(), focused());
  std::size_t next = 0;
  if (it != order.end()) {
    const std::size_t at = static_cast<std::size_t>(it - order.begin());
    next = backwards ? (at + order.size() - 1) % order.size() : (at + 1) % order.size();
  } else if (backwards) {
    next = order.size() - 1;
  }
  SetFocus(order[next], true);
}

bool Surface::PressCancel() {
  if (dialogs_.empty()) return false;
  // Held while it runs: the cancel closes the dialog that owns it.
  const std::shared_ptr<Button> cancel = dialogs_.back().options.cancel.lock();
  if (!cancel || !Shown(cancel.get()) || !cancel->enabled()) return false;
  cancel->Activate();
  return true;
}

bool Surface::ScrollByKey(std::uint32_t key, Widget* from) {
  if (KeyScrollDelta(key, 0) == 0) return false;
  // The scroll views around the focused control, innermost first; with none focused, those of
  // the top page or dialog in tree order (the page's own view first, when it scrolls at all).
  std::vector<ScrollView*> views;
  if (from) {
    for (Widget* a = from->parent(); a; a = a->parent()) {
      if (auto* view = dynamic_cast<ScrollView*>(a)) views.push_back(view);
    }
  } else if (Widget* root = InteractiveRoot()) {
    CollectScrollViews(root, views);
  }
  for (ScrollView* view : views) {
    if (!view->scrolls()) continue;
    const float before = view->offset();
    view->ScrollTo(before + KeyScrollDelta(key, view->bounds().height));
    if (view->offset() != before) return true;
  }
  return false;
}

int Surface::CountClicks(const KelvaroInputEvent& press) {
  const std::uint64_t now = host_.NowMs();
  const DoubleClickLimits limits = WindowsDoubleClickLimits();
  // A third press starts over, as Windows sends a double click's next press as a single one.
  const bool second = last_press_ && last_press_->clicks == 1 && last_press_->button == press.button &&
                      now - last_press_->at_ms <= limits.time_ms && std::abs(press.x - last_press_->x) <= limits.width / 2 &&
                      std::abs(press.y - last_press_->y) <= limits.height / 2;
  last_press_ = Press{now, press.x, press.y, press.button, second ? 2 : 1};
  return last_press_->clicks;
}

void Surface::HandleInput(const KelvaroInputEvent& event) {
  const Point p{static_cast<float>(event.x / scale_), static_cast<float>(event.y / scale_)};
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
    case KELVARO_INPUT_POINTER_DOWN: {
      PointerEvent press = pe;
      press.clicks = CountClicks(event);
      pointer_ = p;
      UpdateHover(p);
      Widget* root = InteractiveRoot();
      Widget* target = HitTop(p);
      if (!root) break;  // busy: nothing reacts
      if (!target && !root->bounds().Contains(p)) {
        // A tap outside the list or dialog on top.
        if (popup_) {
          ClosePopup();
        } else if (!dialogs_.empty() && dialogs_.back().options.dismissible) {
          auto dismissed = std::move(dialogs_.back().options.on_dismissed);
          CloseDialog(dialogs_.back().id);
          if (dismissed) dismissed();
        }
        break;
      }
      Widget* focus = target;
      while (focus && !focus->focusable()) focus = focus->parent();
      if (event.button == 1) {
        // A press on an empty spot takes the focus from the control that had it; on a control,
        // the focus goes there without a ring.
        SetFocusVisible(false);
        SetFocus(focus, false);
      }
      if (target) {
        pressed_ = target->weak_from_this();
        target->OnPointerDown(press);
      }
      break;
    }
    case KELVARO_INPUT_POINTER_UP: {
      auto pressed = pressed_.lock();
      pressed_.reset();
      if (pressed) {
        Widget* hit = HitTop(p);
        pressed->OnPointerUp(pe, hit && Contains(pressed.get(), hit));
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
    case KELVARO_INPUT_KEY_UP: {
      const bool down = event.kind == KELVARO_INPUT_KEY_DOWN;
      const std::uint32_t key = event.key;
      if (key == VK_SHIFT || key == VK_LSHIFT || key == VK_RSHIFT) modifiers_.shift = down;
      if (key == VK_CONTROL || key == VK_LCONTROL || key == VK_RCONTROL) modifiers_.control = down;
      if (key == VK_MENU || key == VK_LMENU || key == VK_RMENU) modifiers_.alt = down;
      if (!down) {
        keys_down_.erase(key);
        break;
      }
      Modifiers modifiers = modifiers_;
      modifiers.repeat = !keys_down_.insert(key).second;
      if (!InteractiveRoot() || IsModifierKey(key)) break;
      // A key used on the page shows where the focus is, as toolkits do.
      SetFocusVisible(true);
      // Held while it handles the key: a button that closes its own dialog must outlive its press.
      const std::shared_ptr<Widget> f = focused() ? focused_.lock() : nullptr;
      if (f && f->OnKeyDown(key, modifiers)) break;
      if (key == VK_TAB) {
        MoveFocus(modifiers.shift);
      } else if (key == VK_ESCAPE) {
        if (popup_) ClosePopup();
        else PressCancel();
      } else {
        ScrollByKey(key, f.get());
      }
      break;
    }
    case KELVARO_INPUT_CHARACTER:
      if (const std::shared_ptr<Widget> f = focused() ? focused_.lock() : nullptr; f && InteractiveRoot()) {
        f->OnCharacter(static_cast<wchar_t>(event.character));
      }
      break;
    default:
      break;
  }
}

}  // namespace kelvaro::widgets
