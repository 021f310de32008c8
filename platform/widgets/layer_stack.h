#pragma once
// What the surface shows, bottom to top: the pages (the top one shown), the dialogs over the
// dimmed page, the busy overlay, the open list, the notice. The stack lays them out in the
// window, paints them in that order and says which one takes input now. Each page and dialog sits
// in a scroll view of the stack's own, so one taller than the window scrolls, and keeps the
// control that had the focus when another layer covered it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "widgets/dialog_controller.h"
#include "widgets/focus_manager.h"
#include "widgets/widget.h"

namespace kelvaro::widgets {

class Surface;

class LayerStack {
 public:
  struct Layer {
    WidgetPtr content;
    WidgetPtr view;  // the scroll view round content: the root laid out, drawn and given input
    // The control focused in it when another layer covered it, given back when it is on top again.
    KeptFocus covered_focus = {};
  };
  struct Dialog {
    DialogId id;
    Layer layer;
    DialogOptions options;
  };
  struct Popup {
    WidgetPtr content;
    Rect anchor;
    std::function<void()> on_closed;
  };

  explicit LayerStack(Surface& surface);
  ~LayerStack();
  LayerStack(const LayerStack&) = delete;
  LayerStack& operator=(const LayerStack&) = delete;

  void PushPage(WidgetPtr page);
  bool PopPage();
  std::size_t page_count() const { return pages_.size(); }
  Widget* top_page() const { return pages_.empty() ? nullptr : pages_.back().content.get(); }

  Dialog& AddDialog(WidgetPtr content, DialogOptions options);
  bool RemoveDialog(DialogId id);
  Dialog* FindDialog(DialogId id);
  const Dialog* FindDialog(DialogId id) const;
  Dialog* top_dialog() { return dialogs_.empty() ? nullptr : &dialogs_.back(); }
  std::size_t dialog_count() const { return dialogs_.size(); }

  void SetBusy(bool busy) { busy_ = busy; }
  bool busy() const { return busy_; }

  // A notice replaces the one before; null takes it away.
  void SetNotice(WidgetPtr notice);
  bool has_notice() const { return notice_ != nullptr; }

  void SetPopup(Popup popup);
  // The open list, taken off the stack; nothing when none is open.
  std::optional<Popup> TakePopup();
  Widget* popup() const { return popup_ ? popup_->content.get() : nullptr; }

  // The root that takes the pointer and the keys now: the open list, else the top dialog, else the
  // top page; null while busy.
  Widget* InteractiveRoot() const;
  // The top dialog's layer, else the top page's.
  Layer* TopLayer();
  // The page or dialog layer that holds widget.
  Layer* LayerHolding(const Widget* widget);

  void Layout(Size size, Resources& resources);
  void Paint(Canvas& canvas, Size size);

 private:
  void Attach(const WidgetPtr& root);
  static void Detach(const WidgetPtr& root);
  Layer MakeLayer(WidgetPtr content);

  Surface& surface_;
  std::vector<Layer> pages_;
  std::vector<Dialog> dialogs_;
  DialogId next_dialog_ = 1;
  bool busy_ = false;
  WidgetPtr busy_box_;
  WidgetPtr notice_;
  std::optional<Popup> popup_;
};

}  // namespace kelvaro::widgets
