// The module's entry from the engine. It sets up the loop and draws a plain first frame; the
// start-up sequence of the application replaces the body of KelvaroUiModuleMain.
#include <cstdint>
#include <memory>

#include "engine/module/module_runtime.h"
#include "runtime/engine_loop.h"

namespace {

using kelvaro::engine::ModuleRuntime;

// The application's background colour, BGRA.
constexpr std::uint32_t kBackground = 0xFFF4F6FAu;

std::unique_ptr<kelvaro::ui::EngineLoop> g_loop;

void DrawPlainFrame(const KelvaroFrame& frame) {
  for (int y = 0; y < frame.height; ++y) {
    std::uint32_t* row = frame.pixels + static_cast<std::ptrdiff_t>(y) * (frame.stride / 4);
    for (int x = 0; x < frame.width; ++x) row[x] = kBackground;
  }
}

}  // namespace

extern "C" __declspec(dllexport) std::int32_t KelvaroUiModuleMain(const KelvaroEngineApi* api) {
  if (!ModuleRuntime::Attach(api)) return 1;
  g_loop = std::make_unique<kelvaro::ui::EngineLoop>();
  ModuleRuntime::SetFrameDrawer(&DrawPlainFrame);
  ModuleRuntime::ScheduleFrame();
  return 0;
}

extern "C" __declspec(dllexport) void KelvaroUiModuleDetach() {
  // The engine has released every callback; nothing may reach it from here on.
  g_loop.reset();
  ModuleRuntime::Detach();
}
