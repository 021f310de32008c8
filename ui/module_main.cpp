// The module's entry from the engine. It sets up the loop and the program's channels, draws a
// plain first frame and tells the program its environment; the start-up sequence of the
// application replaces the body of KelvaroUiModuleMain.
#include <cstdint>
#include <memory>

#include "engine/module/module_runtime.h"
#include "runtime/channel_call.h"
#include "runtime/diagnostic_print.h"
#include "runtime/engine_loop.h"
#include "services/native_bridge_service.h"
#include "services/program_channels.h"

namespace {

using kelvaro::engine::ModuleRuntime;
namespace ui = kelvaro::ui;

// The application's background colour, BGRA.
constexpr std::uint32_t kBackground = 0xFFF4F6FAu;

std::unique_ptr<ui::EngineLoop> g_loop;

void DrawPlainFrame(const KelvaroFrame& frame) {
  for (int y = 0; y < frame.height; ++y) {
    std::uint32_t* row = frame.pixels + static_cast<std::ptrdiff_t>(y) * (frame.stride / 4);
    for (int x = 0; x < frame.width; ++x) row[x] = kBackground;
  }
}

ui::Task<void> Start() {
  co_await ui::NativeBridgeService::setEnvironment("prod");
  ui::Print("[Main] Entorno sincronizado con Windows: prod");
  const auto status = co_await ui::NativeBridgeService::checkKspStatus();
  ui::Print("[MyApp] KSP status: " + (status ? ui::DescribeForPrint(*status) : std::string("null")));
}

}  // namespace

extern "C" __declspec(dllexport) std::int32_t KelvaroUiModuleMain(const KelvaroEngineApi* api) {
  if (!ModuleRuntime::Attach(api)) return 1;
  g_loop = std::make_unique<ui::EngineLoop>();
  ui::ProgramChannels::attach(ModuleRuntime::messenger());
  ModuleRuntime::SetFrameDrawer(&DrawPlainFrame);
  ModuleRuntime::ScheduleFrame();
  ui::RunDetached(Start(), "startup");
  return 0;
}

extern "C" __declspec(dllexport) void KelvaroUiModuleDetach() {
  // The engine has released every callback; nothing may reach it from here on.
  ui::ProgramChannels::attach(nullptr);
  g_loop.reset();
  ModuleRuntime::Detach();
}
