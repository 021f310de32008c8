#pragma once
// What the widget tests share: a WidgetHost whose timers the test fires by hand and whose
// frame requests and cursor it reads (the clipboard is the real one), the staged assets, and
// input events as the engine sends them.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "widgets/kit.h"

namespace kelvaro::widgets::test {

class TestHost : public WidgetHost {
 public:
  void RequestFrame() override { ++frame_requests; }
  std::uint64_t StartTimer(std::uint32_t interval_ms, bool repeating, std::function<void()> fire) override;
  void CancelTimer(std::uint64_t id) override { timers.erase(id); }
  void SetCursor(Cursor c) override { cursor = c; }
  std::optional<std::wstring> ReadClipboardText() override;
  bool WriteClipboardText(const std::wstring& text) override;
  std::uint64_t NowMs() override { return now_ms ? *now_ms : WidgetHost::NowMs(); }

  // Fires a running timer as the loop would; false when it is not running.
  bool Fire(std::uint64_t id);

  struct Timer {
    std::uint32_t interval_ms;
    bool repeating;
    std::function<void()> fire;
  };
  std::map<std::uint64_t, Timer> timers;
  int frame_requests = 0;
  Cursor cursor = Cursor::kArrow;
  // The clock of the presses when a test moves it by hand; the real one when empty.
  std::optional<std::uint64_t> now_ms;

 private:
  std::uint64_t next_ = 1;
};

// The staged asset folder (build tree's ui_assets) in Windows form.
std::wstring AssetRoot();
// One Resources for the test process (GDI+ and the fonts are loaded once).
Resources& SharedResources();

KelvaroInputEvent Move(int x, int y);
KelvaroInputEvent Down(int x, int y, int button = 1);
KelvaroInputEvent Up(int x, int y, int button = 1);
// A key as the engine sends it: the modifiers down (KelvaroModifiers) and its flags
// (KelvaroKeyFlags: KELVARO_KEY_REPEAT for the keyboard's repeat).
KelvaroInputEvent Key(std::uint32_t virtual_key, bool down = true, std::uint32_t modifiers = 0, std::uint32_t flags = 0);
KelvaroInputEvent Char(wchar_t c);
KelvaroInputEvent WheelAt(int x, int y, int delta);
// Every widget of kind W in the tree under root, in drawing order.
template <class W>
void Collect(Widget* widget, std::vector<W*>& found) {
  if (widget == nullptr) return;
  if (auto* w = dynamic_cast<W*>(widget)) found.push_back(w);
  for (const auto& child : widget->children()) Collect(child.get(), found);
}
template <class W>
std::vector<W*> Find(Widget* root) {
  std::vector<W*> found;
  Collect(root, found);
  return found;
}
// The texts of every Text under root, one a line (UTF-8).
std::string Texts(Widget* root);

// Down and up at the same place.
void Click(Surface& surface, int x, int y);
// A character event for each UTF-16 unit, as WM_CHAR delivers them.
void Type(Surface& surface, const std::wstring& text);
// Key down and up, with Ctrl or Shift held around it when asked.
void Press(Surface& surface, std::uint32_t virtual_key, bool control = false, bool shift = false);

}  // namespace kelvaro::widgets::test
