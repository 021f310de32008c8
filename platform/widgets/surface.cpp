/*
 * Surface joins a host's frames and input to a stack of layers, with focus, dialog and input
 * helpers that each hold a reference back to it. Changes only mark what is needed: RequestLayout
 * sets needs_layout_, and RequestFrame asks the host once until Draw clears the flag. Draw lays
 * out when marked or when the frame's size or scale differ, then paints. Every layer change passes
 * through LayersChanged, which keeps the focus aside for a covered layer and gives it back when
 * that layer is on top again.
 */
#include "widgets/surface.h"

#include <windows.h>

#include "widgets/static_widgets.h"

namespace kelvaro::widgets {
namespace {

constexpr std::uint32_t kAnimationMs = 40;

}  // namespace

Surface::Surface(WidgetHost& host, Resources& resources)
    : host_(host), resources_(resources), layers_(*this), focus_(*this), dialogs_(*this), input_(*this) {}

// The timers' callbacks capture this, so they are cancelled before it goes.
Surface::~Surface() {
  if (notice_timer_) host_.CancelTimer(notice_timer_);
  if (animation_timer_) host_.CancelTimer(animation_timer_);
}

void Surface::RequestLayout() {
  needs_layout_ = true;
  RequestFrame();
}

void Surface::RequestFrame() {
  // Requests made between two frames reach the host once; Draw clears the flag.
  if (frame_requested_) return;
  frame_requested_ = true;
  host_.RequestFrame();
}

// ---- layers

void Surface::PushPage(WidgetPtr page) {
  layers_.PushPage(std::move(page));
  LayersChanged();
}

bool Surface::PopPage() {
  if (!layers_.PopPage()) return false;
  LayersChanged();
  return true;
}

DialogId Surface::ShowDialog(WidgetPtr content, DialogOptions options) {
  const DialogId id = layers_.AddDialog(std::move(content), std::move(options)).id;
  LayersChanged();
  // What had the focus gets it back when the dialog closes (LayersChanged kept it aside).
  dialogs_.Opened();
  return id;
}

bool Surface::CloseDialog(DialogId id) {
  if (!layers_.RemoveDialog(id)) return false;
  LayersChanged();
  return true;
}

bool Surface::SetDialogDismissible(DialogId id, bool dismissible) {
  LayerStack::Dialog* dialog = layers_.FindDialog(id);
  if (!dialog) return false;
  dialog->options.dismissible = dismissible;
  return true;
}

bool Surface::IsDialogShown(DialogId id) const { return layers_.FindDialog(id) != nullptr; }

void Surface::SetBusy(bool busy) {
  if (layers_.busy() == busy) return;
  layers_.SetBusy(busy);
  LayersChanged();
}

void Surface::ShowNotice(const std::string& text, std::uint32_t duration_ms, NoticeKind kind) {
  // A new notice replaces the old one, and the old timer must not dismiss it early.
  if (notice_timer_) host_.CancelTimer(notice_timer_);
  notice_timer_ = 0;
  BoxStyle box;
  box.padding = Insets::Symmetric(18, 12);
  box.background = kind == NoticeKind::kError ? colors::kError : colors::kNotice;
  box.radius = 8;
  box.shadow = true;
  layers_.SetNotice(
      std::make_shared<Container>(std::make_shared<Text>(text, styles::Body().WithColor(colors::kWhite)), box));
  notice_text_ = text;
  notice_timer_ = host_.StartTimer(duration_ms, false, [this] {
    // The one-shot timer is spent, so it is forgotten before dismissing and never cancelled later.
    notice_timer_ = 0;
    DismissNotice();
  });
  // The new notice widget has to be laid out; dismissing one needs only a frame.
  RequestLayout();
}

void Surface::DismissNotice() {
  if (!layers_.has_notice()) return;
  layers_.SetNotice(nullptr);
  notice_text_.clear();
  RequestFrame();
}

void Surface::ShowPopup(WidgetPtr content, Rect anchor, std::function<void()> on_closed) {
  // Only one popup is open at a time; the previous one closes first and its callback runs.
  ClosePopup();
  layers_.SetPopup({std::move(content), anchor, std::move(on_closed)});
  LayersChanged();
  // A list that takes keys has the keyboard while it is open.
  focus_.FocusFirstIn(layers_.popup(), {}, FocusReason::kOpen);
}

void Surface::ClosePopup() {
  auto closed = layers_.TakePopup();
  if (!closed) return;
  LayersChanged();
  // Runs after LayersChanged so the callback sees the surface without the popup.
  if (closed->on_closed) closed->on_closed();
}

Widget* Surface::FocusRoot() {
  if (Widget* popup = layers_.popup()) return popup;
  LayerStack::Layer* top = layers_.TopLayer();
  return top ? top->view.get() : nullptr;
}

void Surface::LayersChanged() {
  input_.LayersChanged();
  // The busy overlay only holds input back: the field under it keeps the keyboard.
  if (!layers_.busy()) {
    // Covered: its layer keeps it for when it is on top again.
    const Widget* f = focus_.focused();
    // The holder is found before the focus is taken aside, while the widget is still focused.
    LayerStack::Layer* holder = f ? layers_.LayerHolding(f) : nullptr;
    if (KeptFocus kept = focus_.TakeAsideUnless(layers_.InteractiveRoot()); !kept.empty() && holder) {
      holder->covered_focus = std::move(kept);
    }
    // While a popup is open, the top layer's kept focus stays kept.
    if (!layers_.popup()) {
      if (LayerStack::Layer* top = layers_.TopLayer(); top && !top->covered_focus.empty()) {
        // It is moved out and cleared so it is given back only once.
        const KeptFocus back = std::move(top->covered_focus);
        top->covered_focus = {};
        focus_.GiveBack(back);
      }
    }
  }
  RequestLayout();
}

// ---- layout and drawing

void Surface::LayoutNow(Size logical_size, double scale) {
  size_ = logical_size;
  scale_ = scale;
  LayoutAll();
}

void Surface::LayoutAll() {
  needs_layout_ = false;
  // Text is measured at this scale during layout, and the focus is settled after positions are
  // known.
  resources_.SetScale(static_cast<float>(scale_));
  layers_.Layout(size_, resources_);
  focus_.AfterLayout();
}

void Surface::Draw(const KelvaroFrame& frame) {
  frame_requested_ = false;
  if (!frame.pixels || frame.width <= 0 || frame.height <= 0) return;
  const double scale = frame.scale > 0 ? frame.scale : 1.0;
  // For example, a 1920 by 1080 frame at scale 1.5 is laid out as 1280 by 720.
  const Size logical{static_cast<float>(frame.width / scale), static_cast<float>(frame.height / scale)};
  if (logical.width != size_.width || logical.height != size_.height || scale != scale_) needs_layout_ = true;
  size_ = logical;
  scale_ = scale;
  if (needs_layout_) LayoutAll();
  resources_.SetScale(static_cast<float>(scale));  // another surface may have laid out at another

  // The frame's own pixels are drawn into; the scale transform lets widgets draw in logical units.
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
  // The ring of a control that can be used now, while the keyboard's focus shows.
  if (Widget* f = focus_.focused(); f && focus_.ring_visible() && f->focusable()) canvas.SetRingWidget(f);
  layers_.Paint(canvas, size_);
  // Painters that called NoteAnimation keep a 40 ms repeating frame timer running; when none did,
  // the timer stops.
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

void Surface::HandleInput(const KelvaroInputEvent& event) { input_.Handle(event, scale_); }

}  // namespace kelvaro::widgets
