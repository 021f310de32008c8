#pragma once
// A screen of the application: drawn into the engine's frame, fed the view's input. The
// screens' own layout and widgets come from the widget kit; this is only what the application
// root needs of a screen.

#include "engine/engine_api.h"

namespace kelvaro::ui {

class AppContext;

class Screen {
 public:
  virtual ~Screen() = default;
  // The frame's pixels are valid only during the call.
  virtual void Draw(const KelvaroFrame& frame) = 0;
  virtual void OnInput(const KelvaroInputEvent&) {}
};

}  // namespace kelvaro::ui
