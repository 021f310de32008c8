// The application's first screen in the module: the home screen over the engine's asset
// folder, the module's clock and tray, and the process's end; it follows the engine's life
// cycle.
#include "app/home_screen.h"

#include "core/encoding.h"
#include "engine/module/module_runtime.h"
#include "screens/ajustes_screen.h"
#include "screens/home_screen.h"
#include "screens/settings_page_seam.h"

namespace kelvaro::ui {
namespace {

// Follows the engine's life cycle while the home screen lives.
class EngineHomeScreen final : public Screen {
 public:
  explicit EngineHomeScreen(AppContext& context)
      : home_(context, Utf8ToWide(engine::ModuleRuntime::AssetFolder()), CertificadosDependencies::Module(),
              ProcessEnd::Module()) {
    engine::ModuleRuntime::SetLifecycleListener([this](engine::LifecycleState state) {
      home_.onLifecycle(state == engine::LifecycleState::kResumed);
    });
  }
  ~EngineHomeScreen() override { engine::ModuleRuntime::SetLifecycleListener({}); }

  void Draw(const KelvaroFrame& frame) override { home_.Draw(frame); }
  void OnInput(const KelvaroInputEvent& event) override { home_.OnInput(event); }

 private:
  HomeScreen home_;
};

}  // namespace

std::unique_ptr<Screen> MakeHomeScreen(AppContext& context) {
  // The footer's "settings" opens the settings page.
  SetSettingsPageFactory([](AppContext& page_context, widgets::Surface&, CertificadosReload reload) {
    AjustesOptions options;
    options.reload_certificados = std::move(reload);
    return MakeAjustesScreen(page_context, std::move(options));
  });
  return std::make_unique<EngineHomeScreen>(context);
}

}  // namespace kelvaro::ui
