// The module's entry from the engine: the toolkit's bindings (runtime, loop, the program's
// channels, the tray plug-in's channel), then the start-up sequence, which runs the application
// tree once its steps are done.
#include <cstdint>
#include <memory>

#include "app/engine_app_runner.h"
#include "app/startup.h"
#include "engine/module/module_runtime.h"
#include "runtime/engine_loop.h"
#include "services/program_channels.h"
#include "services/tray_service.h"

namespace {

using kelvaro::engine::ModuleRuntime;

std::unique_ptr<kelvaro::ui::EngineLoop> g_loop;

}  // namespace

extern "C" __declspec(dllexport) std::int32_t KelvaroUiModuleMain(const KelvaroEngineApi* api) {
  using namespace kelvaro::ui;
  if (!ModuleRuntime::Attach(api)) return 1;
  g_loop = std::make_unique<EngineLoop>();
  ProgramChannels::attach(ModuleRuntime::messenger());
  TrayService::instance().attach(ModuleRuntime::messenger(), ModuleRuntime::AssetFolder());
  RunDetached(kelvaro::ui::main(StartupDependencies::Module(ModuleRuntime::AssetFolder(), &RunAppInEngine)), "Main");
  return 0;
}

extern "C" __declspec(dllexport) void KelvaroUiModuleDetach() {
  using namespace kelvaro::ui;
  // The engine has released every callback; nothing may reach it from here on.
  StopAppInEngine();
  TrayService::instance().attach(nullptr, "");
  ProgramChannels::attach(nullptr);
  g_loop.reset();
  ModuleRuntime::Detach();
}
