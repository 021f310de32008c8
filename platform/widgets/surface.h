#pragma once
// The root of everything the module shows. It wires the kit's rooms and owns the frame:
//   LayerStack        pages (PopPage is "back"), dialogs, busy overlay, open list, notice;
//   FocusManager      the focused control, the ring, the focus kept aside and given back;
//   DialogController  a dialog's first focus, Escape as its cancel, a tap outside;
//   InputRouter       the engine's pointer and key events to the widgets;
// and it asks the host for a frame only when something changed, lays out before drawing when a
// widget asked, and draws the layers with the focus ring into the frame the engine hands it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/engine_api.h"
#include "widgets/dialog_controller.h"
#include "widgets/focus_manager.h"
#include "widgets/host.h"
#include "widgets/input_router.h"
#include "widgets/layer_stack.h"
#include "widgets/widget.h"

namespace kelvaro::widgets {

// How long a notice stays when the screen names no duration.
constexpr std::uint32_t kDefaultNoticeMs = 4000;

enum class NoticeKind { kNormal, kError };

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
  std::size_t page_count() const { return layers_.page_count(); }
  Widget* top_page() const { return layers_.top_page(); }

  // Dialogs: content is drawn centred over the dimmed page; input reaches only the top dialog.
  DialogId ShowDialog(WidgetPtr content, DialogOptions options = {});
  // False when that dialog is no longer shown.
  bool CloseDialog(DialogId id);
  bool IsDialogShown(DialogId id) const;
  // Whether a tap outside closes it from now on (a dialog at work must not go away under its
  // action). False when there is no such dialog.
  bool SetDialogDismissible(DialogId id, bool dismissible);
  std::size_t dialog_count() const { return layers_.dialog_count(); }

  // The busy overlay: a progress indicator over the dimmed page; nothing can be tapped or typed
  // while it shows, and a tap outside does not close it.
  void SetBusy(bool busy);
  bool busy() const { return layers_.busy(); }

  // A notice at the bottom (the text may hold the status symbols), replacing one shown before;
  // it goes after duration_ms.
  void ShowNotice(const std::string& text, std::uint32_t duration_ms = kDefaultNoticeMs,
                  NoticeKind kind = NoticeKind::kNormal);
  bool has_notice() const { return layers_.has_notice(); }
  const std::string& notice_text() const { return notice_text_; }

  // A list over everything, below anchor (drop-down lists); a tap outside closes it.
  void ShowPopup(WidgetPtr content, Rect anchor, std::function<void()> on_closed);
  void ClosePopup();

  // The focused widget while it is shown on this surface, else null.
  Widget* focused() const { return focus_.focused(); }
  // Gives the focus (null: to nothing) and scrolls it into view.
  void Focus(Widget* widget) { focus_.SetFocus(widget, FocusReason::kScreen); }
  // Whether the focus shows as a ring: it was given or last used by the keyboard, not by the
  // pointer.
  bool focus_visible() const { return focus_.ring_visible(); }

  // Logical size of the last frame.
  Size size() const { return size_; }
  // What widgets call when they change.
  void RequestLayout();
  void RequestFrame();
  bool layout_pending() const { return needs_layout_; }
  // Lays out now without drawing (tests of layout and hit testing need no pixels).
  void LayoutNow(Size logical_size, double scale = 1.0);

  // The rooms, for one another.
  LayerStack& layers() { return layers_; }
  const LayerStack& layers() const { return layers_; }
  FocusManager& focus() { return focus_; }
  DialogController& dialogs() { return dialogs_; }
  // Where the focus belongs now, the busy overlay aside: the open list, else the top dialog or page.
  Widget* FocusRoot();

 private:
  void LayersChanged();
  void LayoutAll();
  void DismissNotice();
  void UpdateAnimation(bool animating);

  WidgetHost& host_;
  Resources& resources_;
  LayerStack layers_;
  FocusManager focus_;
  DialogController dialogs_;
  InputRouter input_;
  std::string notice_text_;
  std::uint64_t notice_timer_ = 0;
  Size size_{};
  double scale_ = 1.0;
  bool needs_layout_ = true;
  bool frame_requested_ = false;
  std::uint64_t animation_timer_ = 0;
};

}  // namespace kelvaro::widgets
