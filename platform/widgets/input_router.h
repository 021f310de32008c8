#pragma once
// The engine's input, turned into widget events: the pointer in logical pixels, hit-tested
// against the layer that takes input now, with hover (every widget under the pointer that takes
// it, told when it comes and goes), capture (the widget a press went down on hears the moves and
// the release) and click counting as Windows counts double clicks; the keys, read with the
// modifiers and the repeat flag the engine saw, to the focused control first and then to the
// surface's own keys (Tab, Escape, the page keys); and the view losing or regaining the keyboard.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/engine_api.h"
#include "widgets/widget.h"

namespace kelvaro::widgets {

class InputRouter {
 public:
  explicit InputRouter(Surface& surface) : surface_(surface) {}

  void Handle(const KelvaroInputEvent& event, double scale);
  // The layers changed: what was pressed is let go, and the hover follows what is under the
  // pointer now.
  void LayersChanged();

 private:
  void PointerDown(const KelvaroInputEvent& event, Point p);
  void Key(const KelvaroInputEvent& event);
  Widget* HitTop(Point p) const;
  void UpdateHover(Point p);
  void ClearHover();
  // 2 when this press completes a double click (the same button again, soon enough and close
  // enough, as Windows counts them), else 1.
  int CountClicks(const KelvaroInputEvent& press);

  Surface& surface_;
  std::vector<std::weak_ptr<Widget>> hovered_;  // deepest first
  std::weak_ptr<Widget> pressed_;
  std::optional<Point> pointer_;
  struct Press {
    std::uint64_t at_ms;
    int x, y, button, clicks;
  };
  std::optional<Press> last_press_;
};

}  // namespace kelvaro::widgets
