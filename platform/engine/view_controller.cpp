/*
 * Owns an engine and its view, which are built together or not at all, and passes the main
 * window's messages to the engine.
 */
#include "engine/view_controller.h"

namespace kelvaro::engine {

ViewController::ViewController(int width, int height, const EngineProject& project) {
  auto engine = Engine::Create(project);
  if (!engine) return;
  auto view = View::Create(width, height);
  if (!view) return;
  Engine* raw = engine.get();
  // The handler holds a raw engine pointer, and the destructor clears it before the engine is
  // destroyed.
  view->SetResizeHandler([raw] { raw->ScheduleFrame(); });
  engine->AttachView(view.get());
  engine->ScheduleFrame();
  engine_ = std::move(engine);
  view_ = std::move(view);
}

ViewController::~ViewController() {
  if (view_) view_->SetResizeHandler(nullptr);
  // The engine goes first, while the view it was attached to still exists.
  engine_.reset();
  view_.reset();
}

void ViewController::ForceRedraw() {
  if (engine_) engine_->ScheduleFrame();
}

std::optional<LRESULT> ViewController::HandleTopLevelWindowProc(HWND window, UINT message, WPARAM wparam,
                                                                LPARAM lparam) {
  if (!engine_) return std::nullopt;
  return engine_->HandleTopLevelWindowProc(window, message, wparam, lparam);
}

}  // namespace kelvaro::engine
