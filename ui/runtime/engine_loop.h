#pragma once
// The loop of the running module: the engine's tasks and timers on the program's main thread.
// KelvaroUiModuleMain creates it right after attaching to the engine, and destroys it in
// KelvaroUiModuleDetach (which waits for running workers).

#include <windows.h>

#include "runtime/loop.h"

namespace kelvaro::ui {

class EngineLoop final : public Loop {
 public:
  // Needs engine::ModuleRuntime attached.
  EngineLoop();
  ~EngineLoop() override;

  void Post(std::function<void()> task) override;
  TimerId StartTimer(Duration delay, bool repeating, std::function<void()> fire) override;
  void CancelTimer(TimerId id) override;
  WallTime Now() const override;

 protected:
  void Wake() override;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  // A message-only window on the main thread: workers wake the loop by posting to it, since
  // the engine's own functions may be called on the main thread only.
  HWND wake_window_ = nullptr;
};

}  // namespace kelvaro::ui
