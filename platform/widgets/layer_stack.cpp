/*
 * Holds the surface's layers as plain lists: pages, dialogs with ids counted up from 1, at most
 * one popup and one notice, and a busy box made once. Each root is attached when it enters, which
 * cuts it from any parent and points it at this stack's surface, and detached when it leaves or
 * the stack dies. Layout places every layer in the window and Paint draws them bottom to top.
 * InteractiveRoot picks what takes input: nothing while busy, else the popup, else the top dialog,
 * else the top page.
 */
#include "widgets/layer_stack.h"

#include <algorithm>
#include <cmath>

#include "widgets/focus_search.h"
#include "widgets/static_widgets.h"
#include "widgets/scroll_view.h"

namespace kelvaro::widgets {

// The busy box is built and attached once for the stack's whole life; SetBusy only decides whether
// Layout and Paint include it.
LayerStack::LayerStack(Surface& surface) : surface_(surface) {
  BoxStyle box = Container::CardStyle();
  box.padding = Insets::All(24);
  busy_box_ = std::make_shared<Container>(std::make_shared<Spinner>(36), box);
  Attach(busy_box_);
}

LayerStack::~LayerStack() {
  for (auto& p : pages_) Detach(p.view);
  for (auto& d : dialogs_) Detach(d.layer.view);
  if (popup_) Detach(popup_->content);
  if (notice_) Detach(notice_);
  Detach(busy_box_);
}

void LayerStack::Attach(const WidgetPtr& root) {
  root->parent_ = nullptr;
  root->surface_ = &surface_;
}

void LayerStack::Detach(const WidgetPtr& root) { root->surface_ = nullptr; }

LayerStack::Layer LayerStack::MakeLayer(WidgetPtr content) {
  // A page or dialog that fits its room is laid out and drawn as it would be alone; one taller
  // than its room scrolls, so nothing it holds lies out of reach in a small window.
  Layer layer{content, std::make_shared<ScrollView>(content, ScrollView::Fit::kRoom)};
  Attach(layer.view);
  return layer;
}

void LayerStack::PushPage(WidgetPtr page) { pages_.push_back(MakeLayer(std::move(page))); }

bool LayerStack::PopPage() {
  // The first page is never popped: with one page left the call returns false and changes nothing.
  if (pages_.size() < 2) return false;
  Detach(pages_.back().view);
  pages_.pop_back();
  return true;
}

LayerStack::Dialog& LayerStack::AddDialog(WidgetPtr content, DialogOptions options) {
  // The counter only goes up, so an id kept after its dialog closed finds nothing in FindDialog or
  // RemoveDialog.
  dialogs_.push_back({next_dialog_++, MakeLayer(std::move(content)), std::move(options)});
  return dialogs_.back();
}

bool LayerStack::RemoveDialog(DialogId id) {
  auto it = std::find_if(dialogs_.begin(), dialogs_.end(), [&](const Dialog& d) { return d.id == id; });
  if (it == dialogs_.end()) return false;
  Detach(it->layer.view);
  dialogs_.erase(it);
  return true;
}

LayerStack::Dialog* LayerStack::FindDialog(DialogId id) {
  // Reuses the const lookup; the cast only removes the const that the call itself added.
  return const_cast<Dialog*>(static_cast<const LayerStack&>(*this).FindDialog(id));
}

const LayerStack::Dialog* LayerStack::FindDialog(DialogId id) const {
  auto it = std::find_if(dialogs_.begin(), dialogs_.end(), [&](const Dialog& d) { return d.id == id; });
  return it == dialogs_.end() ? nullptr : &*it;
}

void LayerStack::SetNotice(WidgetPtr notice) {
  if (notice_) Detach(notice_);
  notice_ = std::move(notice);
  if (notice_) Attach(notice_);
}

void LayerStack::SetPopup(Popup popup) {
  if (popup_) Detach(popup_->content);
  // The old popup's content is detached before the new one is attached.
  Attach(popup.content);
  popup_ = std::move(popup);
}

std::optional<LayerStack::Popup> LayerStack::TakePopup() {
  if (!popup_) return std::nullopt;
  std::optional<Popup> taken = std::move(popup_);
  // Moving out of an optional leaves it engaged, so the reset is what makes popup() and
  // InteractiveRoot() see no open list.
  popup_.reset();
  Detach(taken->content);
  return taken;
}

Widget* LayerStack::InteractiveRoot() const {
  if (busy_) return nullptr;
  if (popup_) return popup_->content.get();
  // Input goes to the dialog's scroll view rather than its content, so the wheel reaches the view
  // that scrolls it.
  if (!dialogs_.empty()) return dialogs_.back().layer.view.get();
  return pages_.empty() ? nullptr : pages_.back().view.get();
}

LayerStack::Layer* LayerStack::TopLayer() {
  if (!dialogs_.empty()) return &dialogs_.back().layer;
  return pages_.empty() ? nullptr : &pages_.back();
}

LayerStack::Layer* LayerStack::LayerHolding(const Widget* widget) {
  for (auto& d : dialogs_) {
    if (IsWithin(d.layer.view.get(), widget)) return &d.layer;
  }
  for (auto& p : pages_) {
    if (IsWithin(p.view.get(), widget)) return &p;
  }
  return nullptr;
}

void LayerStack::Layout(Size size, Resources& resources) {
  const float w = size.width, h = size.height;
  // Every page is laid out to the full window, even covered ones, though Paint draws only the top
  // one.
  for (auto& page : pages_) {
    page.view->Layout({w, h}, resources);
    page.view->Arrange({0, 0, w, h});
  }
  auto centre = [&](const WidgetPtr& widget, float max_width) {
    // Dialogs get the window less 24 on each side, at most 520 wide. At 800x600 a dialog is
    // offered 520x552; if it measures 400x300 it lands at (200, 150).
    const Size s = widget->Layout({std::min(max_width, std::max(0.0f, w - 48)), std::max(0.0f, h - 48)}, resources);
    widget->Arrange({std::round((w - s.width) / 2), std::round((h - s.height) / 2), s.width, s.height});
  };
  for (auto& d : dialogs_) centre(d.layer.view, 520);
  if (busy_) centre(busy_box_, 200);
  if (popup_) {
    // The list is offered the anchor's width and the height below it less 8. If it still overflows
    // it moves up: with h=600, anchor.y=500 and a height of 200, y becomes 400.
    const Size s = popup_->content->Layout({popup_->anchor.width, std::max(0.0f, h - popup_->anchor.y - 8)}, resources);
    float y = popup_->anchor.y;
    if (y + s.height > h) y = std::max(0.0f, h - s.height);
    popup_->content->Arrange({popup_->anchor.x, y, std::max(s.width, popup_->anchor.width), s.height});
  }
  if (notice_) {
    const Size s = notice_->Layout({std::min(600.0f, std::max(0.0f, w - 32)), h}, resources);
    // The notice is centred, at most 600 wide, with its bottom 24 above the window's.
    notice_->Arrange({std::round((w - s.width) / 2), h - s.height - 24, s.width, s.height});
  }
}

void LayerStack::Paint(Canvas& canvas, Size size) {
  const Rect all{0, 0, size.width, size.height};
  if (!pages_.empty()) pages_.back().view->Paint(canvas);
  for (auto& d : dialogs_) {
    // Each dialog brings its own scrim, so a dialog below another is dimmed twice.
    canvas.FillRect(all, colors::kScrim);
    d.layer.view->Paint(canvas);
  }
  if (busy_) {
    canvas.FillRect(all, colors::kScrim);
    busy_box_->Paint(canvas);
  }
  if (popup_) popup_->content->Paint(canvas);
  if (notice_) notice_->Paint(canvas);
}

}  // namespace kelvaro::widgets
