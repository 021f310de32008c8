#pragma once
// The engine together with its view, as the program's main window holds them: create it with
// the size of the window's client area, make view()->GetNativeWindow() the window's child
// content, and offer it every top-level message of the window first.

#include <windows.h>

#include <memory>
#include <optional>

#include "engine/engine.h"
#include "engine/engine_project.h"
#include "engine/view.h"

namespace kelvaro::engine {

class ViewController {
 public:
  // engine() and view() are both null when either could not be made.
  ViewController(int width, int height, const EngineProject& project);
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;
  ~ViewController();

  Engine* engine() const { return engine_.get(); }
  View* view() const { return view_.get(); }

  // Draws a new frame soon, even if nothing changed (and even while the window is hidden).
  void ForceRedraw();

  // Lets the engine and its plug-ins see a message of the main window; a result means the
  // message has been answered and the window must not handle it itself.
  std::optional<LRESULT> HandleTopLevelWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<View> view_;
};

}  // namespace kelvaro::engine
