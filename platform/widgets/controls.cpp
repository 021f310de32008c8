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
  auto channel = [&](int shift) {
    const float v = static_cast<float>((c >> shift) & 0xFF);
    const float out = amount > 0 ? v + (255 - v) * amount : v * (1 + amount);
    return static_cast<Color>(std::lround(std::clamp(out, 0.0f, 255.0f))) << shift;
  };
  return (c & 0xFF000000) | channel(16) | channel(8) | channel(0);
}

}  // namespace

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
  layout_ = LayoutText(resources, text_, style_, c.max_width);
  return {std::min(layout_.width, c.max_width), layout_.height()};
}

void Text::Paint(Canvas& canvas) { canvas.DrawText(text_, layout_, style_, bounds_, align_); }

// ---- Image

void Image::Paint(Canvas& canvas) {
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
  return children().empty() ? Size{} : children()[0]->Layout(c, resources);
}

void Pressable::Arrange(const Rect& bounds) {
  Widget::Arrange(bounds);
  if (!children().empty()) children()[0]->Arrange(bounds);
}

void Pressable::Paint(Canvas& canvas) {
  if (hovered_ && enabled_ && (hover_background_ >> 24)) canvas.FillRoundRect(bounds_, hover_radius_, hover_background_);
  PaintChildren(canvas);
}

void Pressable::OnPointerEnter() {
  hovered_ = true;
  if (on_hover_) on_hover_(true);
  MarkNeedsPaint();
}

void Pressable::OnPointerLeave() {
  hovered_ = false;
  pressed_ = false;
  if (on_hover_) on_hover_(false);
  MarkNeedsPaint();
}

void Pressable::OnPointerDown(const PointerEvent& e) {
  if (e.button == 1) pressed_ = true;
}

void Pressable::OnPointerUp(const PointerEvent& e, bool inside) {
  const bool tap = pressed_ && inside && e.button == 1 && enabled_;
  pressed_ = false;
  if (tap && on_tap_) on_tap_();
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
  float width = label_width_ + (has_icon_ ? icon_size_ + 8 : 0);
  const float pad = kind_ == ButtonKind::kText ? 8 : 20;
  return {std::min(c.max_width, width + 2 * pad), kind_ == ButtonKind::kText ? 32.0f : 40.0f};
}

void Button::Paint(Canvas& canvas) {
  const bool live = enabled();
  Color fg = color_;
  if (kind_ == ButtonKind::kFilled) {
    Color bg = live ? (hovered_ ? Shade(color_, -0.15f) : color_) : colors::kDisabled;
    if (busy_) bg = Shade(color_, 0.35f);
    canvas.FillRoundRect(bounds_, 8, bg);
    fg = colors::kWhite;
  } else {
    if (hovered_ && live) canvas.FillRoundRect(bounds_, 8, Shade(color_, 0.88f));
    if (kind_ == ButtonKind::kOutlined) canvas.StrokeRoundRect(bounds_, 8, live ? color_ : colors::kDisabled, 1);
    if (!live && !busy_) fg = colors::kPlaceholder;
  }
  if (IsFocused() && live) canvas.StrokeRoundRect({bounds_.x - 2, bounds_.y - 2, bounds_.width + 4, bounds_.height + 4}, 10, Shade(color_, 0.5f), 2);
  if (busy_) {
    const float s = 18;
    PaintSpinner(canvas, {bounds_.x + (bounds_.width - s) / 2, bounds_.y + (bounds_.height - s) / 2, s, s}, fg);
    return;
  }
  const TextStyle style = styles::Label().WithColor(fg);
  const float content = label_width_ + (has_icon_ ? icon_size_ + 8 : 0);
  float x = bounds_.x + (bounds_.width - content) / 2;
  if (has_icon_) {
    DrawIcon(canvas, icon_, {x, bounds_.y + (bounds_.height - icon_size_) / 2, icon_size_, icon_size_}, fg);
    x += icon_size_ + 8;
  }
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
  if (tap) Press();
}

bool Button::OnKeyDown(std::uint32_t key, Modifiers) {
  if (key != VK_RETURN && key != VK_SPACE) return false;
  Press();
  return true;
}

void Button::Press() {
  // Disabled and busy buttons do nothing: a second confirm while the first runs is impossible.
  if (enabled() && on_press_) on_press_();
}

// ---- Switch

void Switch::Paint(Canvas& canvas) {
  const Rect track{bounds_.x, bounds_.y + 2, 40, 20};
  Color on = enabled_ ? colors::kAccent : colors::kDisabled;
  if (hovered_ && enabled_) on = Shade(on, -0.12f);
  canvas.FillRoundRect(track, 10, value_ ? on : colors::kInactive);
  const float cx = value_ ? track.right() - 10 : track.x + 10;
  canvas.FillCircle({cx, track.y + 10}, 8, colors::kWhite);
}

void Switch::OnPointerUp(const PointerEvent& e, bool inside) {
  if (inside && e.button == 1 && enabled_ && on_toggle_) on_toggle_(!value_);
}

// ---- Spinner

void PaintSpinner(Canvas& canvas, const Rect& box, Color color) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  const float angle = static_cast<float>(ms % 1000) * 0.36f;
  const float w = std::max(2.0f, box.width / 8);
  Gdiplus::Pen pen(Gdiplus::Color(color), w);
  pen.SetStartCap(Gdiplus::LineCapRound);
  pen.SetEndCap(Gdiplus::LineCapRound);
  canvas.graphics().DrawArc(&pen, box.x + w / 2, box.y + w / 2, box.width - w, box.height - w, angle, 270);
  canvas.NoteAnimation();
}

void Spinner::Paint(Canvas& canvas) { PaintSpinner(canvas, bounds_, color_); }

// ---- Dropdown

Dropdown::Dropdown(std::vector<std::string> entries, int selected, std::function<void(int)> on_select)
    : selected_(selected), on_select_(std::move(on_select)) {
  for (auto& e : entries) entries_.push_back(Wide(e));
}

void Dropdown::SetSelected(int index) {
  if (selected_ == index) return;
  selected_ = index;
  MarkNeedsPaint();
}

void Dropdown::SetEntries(std::vector<std::string> entries) {
  entries_.clear();
  for (auto& e : entries) entries_.push_back(Wide(e));
  MarkNeedsLayout();
}

Size Dropdown::Measure(const Constraints& c, Resources& resources) {
  widest_ = 0;
  for (auto& e : entries_) widest_ = std::max(widest_, MeasureSpan(resources, e, 0, e.size(), styles::Body()));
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
  DrawIcon(canvas, IconKind::kChevronDown, {bounds_.right() - 24, bounds_.y + 10, 16, 16}, colors::kTextMuted);
}

void Dropdown::OnPointerUp(const PointerEvent& e, bool inside) {
  Surface* s = surface();
  if (!inside || e.button != 1 || !s) return;
  WidgetList rows;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    auto label = std::make_shared<Text>(kelvaro::WideToUtf8(entries_[i]),
                                        static_cast<int>(i) == selected_ ? styles::Label() : styles::Body());
    BoxStyle pad;
    pad.padding = Insets::Symmetric(12, 8);
    auto row = std::make_shared<Pressable>(std::make_shared<Container>(label, pad), [this, i] { Choose(static_cast<int>(i)); });
    row->SetHoverBackground(colors::kAccentLight, 4);
    rows.push_back(row);
  }
  BoxStyle box = Container::CardStyle();
  box.padding = Insets::All(4);
  box.radius = 6;
  open_ = true;
  MarkNeedsPaint();
  std::weak_ptr<Widget> self = weak_from_this();
  s->ShowPopup(std::make_shared<Container>(std::make_shared<Column>(rows), box),
               {bounds_.x, bounds_.bottom() + 4, std::max(bounds_.width, widest_ + 24 + 8), 0}, [self, this] {
                 if (!self.expired()) {
                   open_ = false;
                   MarkNeedsPaint();
                 }
               });
}

void Dropdown::Choose(int index) {
  auto keep = shared_from_this();  // closing the list may drop the last other owner
  if (Surface* s = surface()) s->ClosePopup();
  if (on_select_) on_select_(index);
}

}  // namespace kelvaro::widgets
