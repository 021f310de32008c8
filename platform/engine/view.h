#pragma once
// The view: the child window the user interface is drawn in. Frames are drawn into a 32-bit
// DIB and copied to the window, never drawn on the window DC itself (which can draw nothing
// under some drivers), and a frame is drawn whether or not the window can be seen: a child of
// a hidden window gets no WM_PAINT, and the program waits for the first frame to show its
// window. WM_PAINT only copies the last frame, and so does WM_PRINTCLIENT into the DC it is given.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>

#include "engine/engine_api.h"
#include "core/unique_handle.h"

namespace kelvaro::engine {

class View {
 public:
  using DrawFunction = std::function<void(const KelvaroFrame& frame)>;

  // A child window of the given size, parented to no visible window until the program makes it
  // its content (SetParent); null when it cannot be created.
  static std::unique_ptr<View> Create(int width, int height);
  View(const View&) = delete;
  View& operator=(const View&) = delete;
  ~View();

  HWND GetNativeWindow() const { return window_; }

  // Called after the window's size changed (a new frame is due).
  void SetResizeHandler(std::function<void()> on_resized) { on_resized_ = std::move(on_resized); }
  // Receives the pointer and keyboard input of the window. A key that is down when the window
  // loses the keyboard focus is reported released then: its real release goes to the window that
  // has the focus now, and the module must not take the key for held from then on.
  void SetInputHandler(std::function<void(const KelvaroInputEvent&)> on_input) { on_input_ = std::move(on_input); }

  // Draws one frame of the window's current size with draw (cleared to white first), then
  // shows it at once when the window is visible.
  void Render(const DrawFunction& draw);

 private:
  View() = default;
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  bool EnsureBuffer(int width, int height);
  void Present(HDC dc);

  HWND window_ = nullptr;
  bool HandleInput(UINT message, WPARAM wparam, LPARAM lparam);
  void Forward(const KelvaroInputEvent& event);
  void ReleaseHeldKeys();

  std::function<void()> on_resized_;
  std::function<void(const KelvaroInputEvent&)> on_input_;
  bool tracking_leave_ = false;
  std::set<std::uint32_t> held_keys_;  // reported down and not yet up
  UniqueMemoryDc buffer_dc_;
  UniqueBitmap buffer_;
  HGDIOBJ previous_bitmap_ = nullptr;
  std::uint32_t* pixels_ = nullptr;
  int buffer_width_ = 0;
  int buffer_height_ = 0;
};

}  // namespace kelvaro::engine
