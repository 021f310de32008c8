#include "widgets/dropdown.h"

#include <windows.h>

#include "core/encoding.h"
#include "widgets/static_widgets.h"
#include "widgets/surface.h"

namespace kelvaro::widgets {

Dropdown::Dropdown(std::vector<std::string> entries, int selected, std::function<void(int)> on_select)
    : selected_(selected), on_select_(std::move(on_select)) {
  for (auto& e : entries) entries_.push_back(kelvaro::Utf8ToWide(e));
}

void Dropdown::SetSelected(int index) {
  if (selected_ == index) return;
  selected_ = index;
  MarkNeedsPaint();
}

void Dropdown::SetEntries(std::vector<std::string> entries) {
  entries_.clear();
  for (auto& e : entries) entries_.push_back(kelvaro::Utf8ToWide(e));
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

// The open list: one row per entry, the marked one highlighted. It has the keyboard while it is
// open (the surface focuses it and gives the focus back to the drop-down when it closes): the
// arrows, Home and End move the mark, Enter or Space chooses it, Escape and Tab close the list
// unchanged (Tab then goes on from the drop-down). The pointer marks the row it is over, and a
// tap on a row chooses it.
class DropdownList final : public Container {
 public:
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
    if (auto owner = owner_.lock()) owner->Choose(index);
  }

  bool focusable() const override { return true; }
  std::optional<FocusRingShape> focus_ring() const override { return std::nullopt; }
  bool OnKeyDown(std::uint32_t key, Modifiers modifiers) override {
    const auto owner = owner_.lock();
    const int count = owner ? static_cast<int>(owner->entries_.size()) : 0;
    switch (key) {
      case VK_DOWN: Highlight(std::min(count - 1, highlighted_ + 1)); return true;
      case VK_UP: Highlight(std::max(0, highlighted_ - 1)); return true;
      case VK_HOME: Highlight(0); return true;
      case VK_END: Highlight(count - 1); return true;
      case VK_RETURN:
      case VK_SPACE:
        if (IsPressKey(key, modifiers) && highlighted_ >= 0 && highlighted_ < count) Choose(highlighted_);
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

// A row of the open list: pressed by the pointer only (the list has the keyboard), marked while
// the pointer is over it.
class DropdownRow final : public ButtonBase {
 public:
  DropdownRow(DropdownList* list, int index, WidgetPtr child) : list_(list), index_(index) { AddChild(std::move(child)); }
  Size Measure(const Constraints& c, Resources& resources) override { return children()[0]->Layout(c, resources); }
  void Arrange(const Rect& bounds) override {
    Widget::Arrange(bounds);
    children()[0]->Arrange(bounds);
  }
  void Paint(Canvas& canvas) override {
    if (list_->highlighted() == index_) canvas.FillRoundRect(bounds_, 4, colors::kAccentLight);
    PaintChildren(canvas);
  }
  bool focusable() const override { return false; }

 protected:
  bool can_press() const override { return true; }
  void OnPress() override { list_->Choose(index_); }
  void OnHoverChanged(bool hovered) override {
    if (hovered) list_->Highlight(index_);
  }

 private:
  DropdownList* list_;  // the row's own ancestor
  int index_;
};

}  // namespace

int Dropdown::highlighted() const {
  auto list = list_.lock();
  return open_ && list ? static_cast<const DropdownList*>(list.get())->highlighted() : -1;
}

bool Dropdown::OnKeyDown(std::uint32_t key, Modifiers modifiers) {
  // Alt+Down opens the list as a Windows combo box does (AltGr is no Alt here).
  if (key == VK_DOWN && modifiers.alt && !modifiers.altgr) {
    if (!modifiers.repeat) Activate();
    return true;
  }
  return ButtonBase::OnKeyDown(key, modifiers);
}

void Dropdown::Open() {
  Surface* s = surface();
  if (!s) return;
  BoxStyle box = Container::CardStyle();
  box.padding = Insets::All(4);
  box.radius = 6;
  auto list = std::make_shared<DropdownList>(std::static_pointer_cast<Dropdown>(shared_from_this()), box);
  WidgetList rows;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    auto label = std::make_shared<Text>(kelvaro::WideToUtf8(entries_[i]),
                                        static_cast<int>(i) == selected_ ? styles::Label() : styles::Body());
    BoxStyle pad;
    pad.padding = Insets::Symmetric(12, 8);
    rows.push_back(std::make_shared<DropdownRow>(list.get(), static_cast<int>(i), std::make_shared<Container>(label, pad)));
  }
  list->AddRows(std::move(rows));
  list_ = list;
  open_ = true;
  MarkNeedsPaint();
  std::weak_ptr<Widget> self = weak_from_this();
  s->ShowPopup(list, {bounds_.x, bounds_.bottom() + 4, std::max(bounds_.width, widest_ + 24 + 8), 0}, [self, this] {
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
