#pragma once
// The root of everything the module shows: a stack of pages (the top one is shown; PopPage is
// "back"), modal dialogs over the dimmed page (a page or dialog taller than its room scrolls, with
// the wheel and a bar that shows only then), a busy overlay that takes all input, a notice at
// the bottom that goes after its duration, and the open drop-down list. It draws the frames
// the engine hands the module, turns the engine's input events into widget events (pointer in
// logical pixels, hover, taps, focus, keys with Shift, Ctrl and Alt) and asks the host for a frame
// only when something changed.
//
// The keyboard as toolkits have it: Tab and Shift+Tab move the focus through the controls of the
// top page or dialog in reading order and wrap; a control that gets the focus from the keyboard
// is scrolled into view in every scroll view around it; a page, dialog or list that covers the
// focused control keeps it aside and gives the focus back when it goes; with a control focused
// (or none) Page Up, Page Down, Home, End and the arrows that the control does not use scroll the
// scroll view it stands in; Escape closes the open list or presses the top dialog's cancel.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/engine_api.h"
#include "widgets/host.h"
#include "widgets/widget.h"

namespace kelvaro::widgets {

// How long a notice stays when the screen names no duration.
constexpr std::uint32_t kDefaultNoticeMs = 4000;

enum class NoticeKind { kNormal, kError };

using DialogId = std::uint64_t;

class Button;

struct DialogOptions {
  // A tap outside the dialog closes it (and calls on_dismissed).
  bool dismissible = true;
  std::function<void()> on_dismissed;
  // The control that takes the focus when the dialog opens (its default button); without one,
  // the dialog's first control.
  std::weak_ptr<Widget> initial_focus = {};
  // The button that Escape presses, while it is shown and enabled (the dialog's cancel); without
  // one, Escape does nothing to the dialog.
  std::weak_ptr<Button> cancel = {};
};

class Surface {
 public:
  Surface(WidgetHost& host, Resources& resources);
  ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  WidgetHost& host() { return host_; }
  Resources& resources() { return resources_; }

  // The engine's frame drawer and input listener call these.
  void Draw(const KelvaroFrame& frame);
  void HandleInput(const KelvaroInputEvent& event);

  // Pages.
  void PushPage(WidgetPtr page);
  // Back: closes the top page; the first page stays. False when there was none to close.
  bool PopPage();
  std::size_t page_count() const { return pages_.size(); }
  Widget* top_page() const { return pages_.empty() ? nullptr : pages_.back().content.get(); }

  // Dialogs: content is drawn centred over the dimmed page; input reaches only the top dialog.
  DialogId ShowDialog(WidgetPtr content, DialogOptions options = {});
  // False when that dialog is no longer shown.
  bool CloseDialog(DialogId id);
  bool IsDialogShown(DialogId id) const;
  // Whether a tap outside closes it from now on (a dialog at work must not go away under its
  // action). False when there is no such dialog.
  bool SetDialogDismissible(DialogId id, bool dismissible);
  std::size_t dialog_count() const { return dialogs_.size(); }

  // The busy overlay: a progress indicator over the dimmed page; nothing can be tapped or typed
  // while it shows, and a tap outside does not close it.
  void SetBusy(bool busy);
  bool busy() const { return busy_; }

  // A notice at the bottom (the text may hold the status symbols), replacing one shown before;
  // it goes after duration_ms.
  void ShowNotice(const std::string& text, std::uint32_t duration_ms = kDefaultNoticeMs,
                  NoticeKind kind = NoticeKind::kNormal);
  bool has_notice() const { return notice_ != nullptr; }
  const std::string& notice_text() const { return notice_text_; }

  // A list over everything, below anchor (drop-down lists); a tap outside closes it.
  void ShowPopup(WidgetPtr content, Rect anchor, std::function<void()> on_closed);
  void ClosePopup();

  // The focused widget while it is shown on this surface (a control taken out of the tree or
  // hidden has no keyboard), else null.
  Widget* focused() const;
  // Gives the focus (null: to nothing) and scrolls it into view.
  void Focus(Widget* widget);
  // Whether the focus shows as a ring: it was given or last used by the keyboard, not by the
  // pointer.
  bool focus_visible() const { return focus_visible_; }

  // Logical size of the last frame.
  Size size() const { return size_; }
  // What widgets call when they change.
  void RequestLayout();
  void RequestFrame();
  // Lays out now without drawing (tests of layout and hit testing need no pixels).
  void LayoutNow(Size logical_size, double scale = 1.0);

 private:
  // A page or a dialog, and the scroll view of the surface's own that holds it (the root the
  // surface lays out, draws and sends input to).
  struct Layer {
    WidgetPtr content;
    WidgetPtr view;
    // The control focused in it when another layer covered it, given back when it is on top again.
    std::weak_ptr<Widget> covered_focus = {};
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

  void Attach(const WidgetPtr& root);
  void Detach(const WidgetPtr& root);
  Layer AttachLayer(WidgetPtr content);
  void LayoutAll();
  Widget* InteractiveRoot() const;
  Widget* HitTop(Point p) const;
  void LayersChanged();
  void UpdateHover(Point p);
  void ClearHover();
  Layer* LayerHolding(const Widget* widget);
  Layer* TopLayer();
  void SetFocus(Widget* widget, bool reveal);
  void FocusFirstIn(Widget* root, const std::weak_ptr<Widget>& preferred);
  void SetFocusVisible(bool visible);
  void RevealFocused();
  bool Shown(const Widget* widget) const;
  void MoveFocus(bool backwards);
  bool PressCancel();
  bool ScrollByKey(std::uint32_t key, Widget* from);
  void DismissNotice();
  void UpdateAnimation(bool animating);
  // 2 when this press completes a double click (the same button again, soon enough and close
  // enough, as Windows counts them), else 1.
  int CountClicks(const KelvaroInputEvent& press);

  WidgetHost& host_;
  Resources& resources_;
  std::vector<Layer> pages_;
  std::vector<Dialog> dialogs_;
  DialogId next_dialog_ = 1;
  bool busy_ = false;
  WidgetPtr busy_box_;
  WidgetPtr notice_;
  std::string notice_text_;
  std::uint64_t notice_timer_ = 0;
  std::optional<Popup> popup_;
  std::vector<std::weak_ptr<Widget>> hovered_;  // deepest first
  std::weak_ptr<Widget> pressed_;
  std::weak_ptr<Widget> focused_;
  bool focus_visible_ = false;
  // Scrolling the focus into view waits for the layout that places it.
  bool reveal_pending_ = false;
  Modifiers modifiers_;
  // Keys down now: a second key down of one of them is the keyboard's repeat.
  std::set<std::uint32_t> keys_down_;
  std::optional<Point> pointer_;
  struct Press {
    std::uint64_t at_ms;
    int x, y, button, clicks;
  };
  std::optional<Press> last_press_;
  Size size_{};
  double scale_ = 1.0;
  bool needs_layout_ = true;
  bool frame_requested_ = false;
  std::uint64_t animation_timer_ = 0;
};

}  // namespace kelvaro::widgets
