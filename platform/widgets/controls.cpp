/*
 * Implements the kit's plain controls and the drop-down with its popup list. Text, Button and
 * Dropdown work out sizes in Measure and keep them (layout, label width, widest entry) for Paint,
 * so Paint relies on an earlier Measure. Pressable and the drop-down rows remember a
 * primary-button press on pointer down and act only when it is released inside; keys act on their
 * first press only. Most setters return early when nothing changes and ask for paint or layout by
 * what the change affects. A drop-down builds a fresh list on each Open and shows it through the
 * Surface; choosing a row goes back to the drop-down, which closes the popup and then reports the
 * index.
 */
#include "widgets/controls.h"

#include <windows.h>

#include <chrono>
#include <cmath>

#include "core/encoding.h"
#include "widgets/surface.h"

namespace kelvaro::widgets {
namespace {

std::wstring Wide(const std::string& utf8) { return kelvaro::Utf8ToWide(utf8); }

// Lighter (amount > 0) or darker (amount < 0) shade of a colour.
Color Shade(Color c, float amount) {
  // A positive amount moves a channel toward 255 by that fraction, a negative one scales it toward
  // 0; alpha is kept. Channel 100 gives 178 at 0.5 and 85 at -0.15.
  auto channel = [&](int shift) {
    const float v = static_cast<float>((c >> shift) & 0xFF);
    const float out = amount > 0 ? v + (255 - v) * amount : v * (1 + amount);
    return static_cast<Color>(std::lround(std::clamp(out, 0.0f, 255.0f))) << shift;
  };
  return (c & 0xFF000000) | channel(16) | channel(8) | channel(0);
}

}  // namespace

void PaintFocusRing(Canvas& canvas, const Rect& box, float radius, Color color) {
  // 2 pixels outside the box with radius + 2, so the corners stay concentric.
  canvas.StrokeRoundRect({box.x - 2, box.y - 2, box.width + 4, box.height + 4}, radius + 2, color, 2);
}

bool IsPressKey(std::uint32_t key, Modifiers modifiers) {
  // Held-down repeats never count.
  return (key == VK_SPACE || key == VK_RETURN) && !modifiers.repeat;
}

// ---- Text

Text::Text(const std::string& text, TextStyle style, TextAlign align)
    : text_(Wide(text)), style_(style), align_(align) {}

void Text::SetText(const std::string& text) {
  std::wstring wide = Wide(text);
  if (wide == text_) return;
  text_ = std::move(wide);
  MarkNeedsLayout();
}

void Text::SetStyle(const TextStyle& style) {
  style_ = style;
  MarkNeedsLayout();
}

Size Text::Measure(const Constraints& c, Resources& resources) {
  // Wrapped at the offered width and kept for Paint; the reported width never exceeds the
  // constraint.
  layout_ = LayoutText(resources, text_, style_, c.max_width);
  return {std::min(layout_.width, c.max_width), layout_.height()};
}

void Text::Paint(Canvas& canvas) { canvas.DrawText(text_, layout_, style_, bounds_, align_); }

// ---- Image

void Image::Paint(Canvas& canvas) {
  // A missing picture falls back to an icon in the inactive colour.
  if (!canvas.DrawAssetImage(path_, bounds_)) DrawIcon(canvas, fallback_, bounds_, colors::kInactive);
}

// ---- Pressable

Pressable::Pressable(WidgetPtr child, std::function<void()> on_tap) : on_tap_(std::move(on_tap)) {
  AddChild(std::move(child));
}

void Pressable::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  MarkNeedsPaint();
}

Size Pressable::Measure(const Constraints& c, Resources& resources) {
  // With no child the control takes no room.
  return children().empty() ? Size{} : children()[0]->Layout(c, resources);
}

void Pressable::Arrange(const Rect& bounds) {
  Widget::Arrange(bounds);
  // The child gets the same bounds, so the hover background covers it exactly.
  if (!children().empty()) children()[0]->Arrange(bounds);
}

void Pressable::Paint(Canvas& canvas) {
  // Hover colour shows only while enabled and not fully transparent.
  if (hovered_ && enabled_ && (hover_background_ >> 24)) canvas.FillRoundRect(bounds_, hover_radius_, hover_background_);
  PaintChildren(canvas);
  // Painted after the children so nothing covers the ring.
  if (ShowsFocus() && enabled_) PaintFocusRing(canvas, bounds_, hover_radius_);
}

void Pressable::Activate() {
  if (enabled_ && on_tap_) on_tap_();
}

bool Pressable::OnKeyDown(std::uint32_t key, Modifiers modifiers) {
  // Space and Enter are taken even when repeating or disabled, so they reach nothing else; other
  // keys pass on.
  if (key != VK_SPACE && key != VK_RETURN) return false;
  if (IsPressKey(key, modifiers)) Activate();
  return true;
}

void Pressable::OnPointerEnter() {
  hovered_ = true;
  if (on_hover_) on_hover_(true);
  MarkNeedsPaint();
}

void Pressable::OnPointerLeave() {
  hovered_ = false;
  // Dropping the press means a release after coming back in is no tap.
  pressed_ = false;
  if (on_hover_) on_hover_(false);
  MarkNeedsPaint();
}

void Pressable::OnPointerDown(const PointerEvent& e) {
  if (e.button == 1) pressed_ = true;
}

void Pressable::OnPointerUp(const PointerEvent& e, bool inside) {
  // A tap needs the primary button pressed here and released inside.
  const bool tap = pressed_ && inside && e.button == 1;
  pressed_ = false;
  if (tap) Activate();
}

// ---- Button

Button::Button(const std::string& label, std::function<void()> on_press, ButtonKind kind)
    : label_(Wide(label)), on_press_(std::move(on_press)), kind_(kind), color_(colors::kAccent) {}

void Button::SetLabel(const std::string& label) {
  std::wstring wide = Wide(label);
  if (wide == label_) return;
  label_ = std::move(wide);
  MarkNeedsLayout();
}

void Button::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  MarkNeedsPaint();
}

void Button::SetBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  MarkNeedsPaint();
}

Size Button::Measure(const Constraints& c, Resources& resources) {
  const TextStyle style = styles::Label();
  label_width_ = MeasureSpan(resources, label_, 0, label_.size(), style);
  // An icon adds its size plus an 8-pixel gap.
  float width = label_width_ + (has_icon_ ? icon_size_ + 8 : 0);
  const float pad = kind_ == ButtonKind::kText ? 8 : 20;
  // A 60-wide label without icon measures 100 by 40 as filled and 76 by 32 as text, capped at
  // max_width.
  return {std::min(c.max_width, width + 2 * pad), kind_ == ButtonKind::kText ? 32.0f : 40.0f};
}

void Button::Paint(Canvas& canvas) {
  const bool live = enabled();
  Color fg = color_;
  if (kind_ == ButtonKind::kFilled) {
    // Hover darkens 15%, disabled takes the disabled colour, busy overrides both with a 35%
    // lighter shade.
    Color bg = live ? (hovered_ ? Shade(color_, -0.15f) : color_) : colors::kDisabled;
    if (busy_) bg = Shade(color_, 0.35f);
    canvas.FillRoundRect(bounds_, 8, bg);
    fg = colors::kWhite;
  } else {
    // Other kinds tint only on hover, 88% toward white.
    if (hovered_ && live) canvas.FillRoundRect(bounds_, 8, Shade(color_, 0.88f));
    if (kind_ == ButtonKind::kOutlined) canvas.StrokeRoundRect(bounds_, 8, live ? color_ : colors::kDisabled, 1);
    if (!live && !busy_) fg = colors::kPlaceholder;
  }
  if (ShowsFocus() && live) PaintFocusRing(canvas, bounds_, 8, Shade(color_, 0.5f));
  if (busy_) {
    const float s = 18;
    // While busy an 18-pixel spinner replaces icon and label.
    PaintSpinner(canvas, {bounds_.x + (bounds_.width - s) / 2, bounds_.y + (bounds_.height - s) / 2, s, s}, fg);
    return;
  }
  const TextStyle style = styles::Label().WithColor(fg);
  const float content = label_width_ + (has_icon_ ? icon_size_ + 8 : 0);
  // Icon and label are centred together as one block.
  float x = bounds_.x + (bounds_.width - content) / 2;
  if (has_icon_) {
    DrawIcon(canvas, icon_, {x, bounds_.y + (bounds_.height - icon_size_) / 2, icon_size_, icon_size_}, fg);
    x += icon_size_ + 8;
  }
  // Centred by the style's line height, the height DrawLine gives its sprite.
  const float line = style.size * style.line_height;
  canvas.DrawLine(label_, 0, label_.size(), style,
           {x, bounds_.y + (bounds_.height - line) / 2});
}

void Button::OnPointerEnter() {
  hovered_ = true;
  MarkNeedsPaint();
}

void Button::OnPointerLeave() {
  hovered_ = false;
  pressed_ = false;
  MarkNeedsPaint();
}

void Button::OnPointerUp(const PointerEvent& e, bool inside) {
  const bool tap = pressed_ && inside && e.button == 1;
  pressed_ = false;
  if (tap) Activate();
}

bool Button::OnKeyDown(std::uint32_t key, Modifiers modifiers) {
  // Both keys are taken even when they press nothing.
  if (key != VK_RETURN && key != VK_SPACE) return false;
  if (IsPressKey(key, modifiers)) Activate();
  return true;
}

void Button::Activate() {
  // Disabled and busy buttons do nothing: a second confirm while the first runs is impossible.
  if (enabled() && on_press_) on_press_();
}

// ---- Switch

void Switch::Paint(Canvas& canvas) {
  // A fixed 40 by 20 pill 2 below the top; the knob of radius 8 sits 10 from the active end,
  // leaving a 2-pixel rim.
  const Rect track{bounds_.x, bounds_.y + 2, 40, 20};
  Color on = enabled_ ? colors::kAccent : colors::kDisabled;
  if (hovered_ && enabled_) on = Shade(on, -0.12f);
  canvas.FillRoundRect(track, 10, value_ ? on : colors::kInactive);
  const float cx = value_ ? track.right() - 10 : track.x + 10;
  canvas.FillCircle({cx, track.y + 10}, 8, colors::kWhite);
  if (ShowsFocus() && enabled_) PaintFocusRing(canvas, bounds_, 12);
}

void Switch::Toggle() {
  // Asked, never changed here: the owner may refuse.
  if (enabled_ && on_toggle_) on_toggle_(!value_);
}

void Switch::OnPointerUp(const PointerEvent& e, bool inside) {
  // Any primary release inside toggles; no earlier press is tracked.
  if (inside && e.button == 1) Toggle();
}

bool Switch::OnKeyDown(std::uint32_t key, Modifiers modifiers) {
  // Enter is not the switch's and passes on.
  if (key != VK_SPACE) return false;
  if (!modifiers.repeat) Toggle();
  return true;
}

// ---- Spinner

void PaintSpinner(Canvas& canvas, const Rect& box, Color color) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  // 0.36° per millisecond is one turn a second: 250 ms into a second starts the arc at 90°.
  const float angle = static_cast<float>(ms % 1000) * 0.36f;
  // The arc is inset by half the pen width so the stroke stays inside box.
  const float w = std::max(2.0f, box.width / 8);
  Gdiplus::Pen pen(Gdiplus::Color(color), w);
  pen.SetStartCap(Gdiplus::LineCapRound);
  pen.SetEndCap(Gdiplus::LineCapRound);
  canvas.graphics().DrawArc(&pen, box.x + w / 2, box.y + w / 2, box.width - w, box.height - w, angle, 270);
  // Keeps the surface drawing frames while the spinner shows.
  canvas.NoteAnimation();
}

void Spinner::Paint(Canvas& canvas) { PaintSpinner(canvas, bounds_, color_); }

// ---- Dropdown

Dropdown::Dropdown(std::vector<std::string> entries, int selected, std::function<void(int)> on_select)
    : selected_(selected), on_select_(std::move(on_select)) {
  for (auto& e : entries) entries_.push_back(Wide(e));
}

void Dropdown::SetSelected(int index) {
  // Not range-checked here; Paint skips an index out of range.
  if (selected_ == index) return;
  selected_ = index;
  MarkNeedsPaint();
}

void Dropdown::SetEntries(std::vector<std::string> entries) {
  entries_.clear();
  for (auto& e : entries) entries_.push_back(Wide(e));
  // New entries may change the widest one and so the width.
  MarkNeedsLayout();
}

Size Dropdown::Measure(const Constraints& c, Resources& resources) {
  widest_ = 0;
  for (auto& e : entries_) widest_ = std::max(widest_, MeasureSpan(resources, e, 0, e.size(), styles::Body()));
  // Widest entry plus 12 left padding and 28 for the chevron; height fixed at 36.
  return {std::min(c.max_width, widest_ + 12 + 28), 36};
}

void Dropdown::Paint(Canvas& canvas) {
  canvas.FillRoundRect(bounds_, 6, hovered_ || open_ ? colors::kAccentLight : colors::kWhite);
  canvas.StrokeRoundRect(bounds_, 6, open_ ? colors::kAccent : colors::kFieldBorder, 1);
  const TextStyle style = styles::Body();
  if (selected_ >= 0 && selected_ < static_cast<int>(entries_.size())) {
    const auto& e = entries_[selected_];
    canvas.DrawLine(e, 0, e.size(), style,
             {bounds_.x + 12, bounds_.y + (bounds_.height - style.size * style.line_height) / 2});
  }
  // The 16-pixel chevron at y + 10 is centred in the 36-pixel height.
  DrawIcon(canvas, IconKind::kChevronDown, {bounds_.right() - 24, bounds_.y + 10, 16, 16}, colors::kTextMuted);
  // No ring while open, as the list has the keyboard.
  if (ShowsFocus() && !open_) PaintFocusRing(canvas, bounds_, 6);
}

// The open list: one row per entry, the marked one highlighted. It has the keyboard while it is
// open (the surface focuses it and gives the focus back to the drop-down when it closes): the
// arrows, Home and End move the mark, Enter or Space chooses it, Escape and Tab close the list
// unchanged (Tab then goes on from the drop-down). The pointer marks the row it is over, and a
// tap on a row chooses it.
class DropdownList final : public Container {
 public:
  // The mark starts on the current selection; the weak owner means an open list never keeps its
  // drop-down alive.
  DropdownList(std::shared_ptr<Dropdown> owner, BoxStyle box)
      : Container(nullptr, box), owner_(owner), highlighted_(owner->selected_) {}

  void AddRows(WidgetList rows) { SetChild(std::make_shared<Column>(std::move(rows))); }
  int highlighted() const { return highlighted_; }
  void Highlight(int index) {
    if (highlighted_ == index) return;
    highlighted_ = index;
    MarkNeedsPaint();
  }
  void Choose(int index) {
    // Choosing does nothing once the drop-down is gone.
    if (auto owner = owner_.lock()) owner->Choose(index);
  }

  bool focusable() const override { return true; }
  bool OnKeyDown(std::uint32_t key, Modifiers modifiers) override {
    const auto owner = owner_.lock();
    const int count = owner ? static_cast<int>(owner->entries_.size()) : 0;
    switch (key) {
      // Up and Down stop at the first and last rows instead of wrapping.
      case VK_DOWN: Highlight(std::min(count - 1, highlighted_ + 1)); return true;
      case VK_UP: Highlight(std::max(0, highlighted_ - 1)); return true;
      case VK_HOME: Highlight(0); return true;
      case VK_END: Highlight(count - 1); return true;
      case VK_RETURN:
      case VK_SPACE:
        // A repeat, or a mark on no row, chooses nothing.
        if (!modifiers.repeat && highlighted_ >= 0 && highlighted_ < count) Choose(highlighted_);
        return true;
      case VK_ESCAPE:
        if (Surface* s = surface()) s->ClosePopup();
        return true;
      case VK_TAB:
        if (Surface* s = surface()) s->ClosePopup();
        return false;  // and the focus goes on from the drop-down
      default:
        return true;  // nothing under the list moves while it is open
    }
  }

 private:
  std::weak_ptr<Dropdown> owner_;
  int highlighted_;
};

namespace {

class DropdownRow final : public Widget {
 public:
  DropdownRow(DropdownList* list, int index, WidgetPtr child) : list_(list), index_(index) { AddChild(std::move(child)); }
  Size Measure(const Constraints& c, Resources& resources) override { return children()[0]->Layout(c, resources); }
  void Arrange(const Rect& bounds) override {
    Widget::Arrange(bounds);
    children()[0]->Arrange(bounds);
  }
  void Paint(Canvas& canvas) override {
    // Rows read the list's mark, so pointer and keys share one highlight.
    if (list_->highlighted() == index_) canvas.FillRoundRect(bounds_, 4, colors::kAccentLight);
    PaintChildren(canvas);
  }
  bool accepts_pointer() const override { return true; }
  Cursor cursor() const override { return Cursor::kHand; }
  void OnPointerEnter() override { list_->Highlight(index_); }
  void OnPointerDown(const PointerEvent& e) override { pressed_ = e.button == 1; }
  void OnPointerUp(const PointerEvent& e, bool inside) override {
    const bool tap = pressed_ && inside && e.button == 1;
    pressed_ = false;
    if (tap) list_->Choose(index_);
  }

 private:
  DropdownList* list_;  // the row's own ancestor
  int index_;
  bool pressed_ = false;
};

}  // namespace

int Dropdown::highlighted() const {
  auto list = list_.lock();
  // -1 while closed or once the list is gone.
  return open_ && list ? static_cast<const DropdownList*>(list.get())->highlighted() : -1;
}

void Dropdown::OnPointerUp(const PointerEvent& e, bool inside) {
  if (inside && e.button == 1) Open();
}

bool Dropdown::OnKeyDown(std::uint32_t key, Modifiers modifiers) {
  // Space, Enter and Alt+Down open; other keys pass on, repeats are taken but do nothing.
  const bool opens = key == VK_SPACE || key == VK_RETURN || (key == VK_DOWN && modifiers.alt);
  if (!opens) return false;
  if (!modifiers.repeat) Open();
  return true;
}

void Dropdown::Open() {
  Surface* s = surface();
  // A drop-down not on a surface cannot open.
  if (!s) return;
  BoxStyle box = Container::CardStyle();
  box.padding = Insets::All(4);
  box.radius = 6;
  auto list = std::make_shared<DropdownList>(std::static_pointer_cast<Dropdown>(shared_from_this()), box);
  WidgetList rows;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    // The selected entry's row uses the Label style, the others Body.
    auto label = std::make_shared<Text>(kelvaro::WideToUtf8(entries_[i]),
                                        static_cast<int>(i) == selected_ ? styles::Label() : styles::Body());
    BoxStyle pad;
    pad.padding = Insets::Symmetric(12, 8);
    // The raw list pointer stays valid because each row lives inside that list.
    rows.push_back(std::make_shared<DropdownRow>(list.get(), static_cast<int>(i), std::make_shared<Container>(label, pad)));
  }
  list->AddRows(std::move(rows));
  // Kept so highlighted() can read the open list's mark.
  list_ = list;
  open_ = true;
  MarkNeedsPaint();
  std::weak_ptr<Widget> self = weak_from_this();
  // 4 below the drop-down, at least as wide as it and as the widest entry plus 24 of row padding
  // and 8 of card padding.
  s->ShowPopup(list, {bounds_.x, bounds_.bottom() + 4, std::max(bounds_.width, widest_ + 24 + 8), 0}, [self, this] {
    // The weak check keeps a drop-down destroyed while open from being touched.
    if (!self.expired()) {
      open_ = false;
      MarkNeedsPaint();
    }
  });
}

void Dropdown::Choose(int index) {
  auto keep = shared_from_this();  // closing the list may drop the last other owner
  // The popup closes before on_select runs, so the handler sees the list already gone.
  if (Surface* s = surface()) s->ClosePopup();
  if (on_select_) on_select_(index);
}

}  // namespace kelvaro::widgets
