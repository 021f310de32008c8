#pragma once
// A drop-down list: shows the chosen entry; a tap, Space, Enter or Alt+Down opens the list over
// the page, and choosing an entry (a tap on it, or the arrows and Enter) calls on_select with its
// index (the owner then calls SetSelected); Escape or a tap outside closes the list unchanged.

#include <functional>
#include <string>
#include <vector>

#include "widgets/button_base.h"

namespace kelvaro::widgets {

class Dropdown : public ButtonBase {
 public:
  Dropdown(std::vector<std::string> entries, int selected, std::function<void(int)> on_select);
  int selected() const { return selected_; }
  void SetSelected(int index);
  void SetEntries(std::vector<std::string> entries);
  bool open() const { return open_; }
  // The entry the open list marks (the chosen one when it opens), -1 while closed.
  int highlighted() const;

  Size Measure(const Constraints& c, Resources& resources) override;
  void Paint(Canvas& canvas) override;
  bool OnKeyDown(std::uint32_t key, Modifiers modifiers) override;
  // The open list shows where the keyboard is.
  std::optional<FocusRingShape> focus_ring() const override {
    if (open_) return std::nullopt;
    return FocusRingShape{bounds_, 6};
  }

 protected:
  bool can_press() const override { return true; }
  void OnPress() override { Open(); }

 private:
  friend class DropdownList;
  void Open();
  void Choose(int index);

  std::vector<std::wstring> entries_;
  int selected_;
  std::function<void(int)> on_select_;
  bool open_ = false;
  float widest_ = 0;
  std::weak_ptr<Widget> list_;
};

}  // namespace kelvaro::widgets
