#include "app/startup.h"

#include "app/error_reporting.h"
#include "app/safe_init.h"
#include "i18n/windows_registry_service.h"
#include "runtime/diagnostic_print.h"
#include "runtime/errors.h"
#include "runtime/time_limits.h"
#include "runtime/worker.h"
#include "services/app_prefs_manager.h"
#include "services/native_bridge_service.h"
#include "services/record_store_bootstrap.h"
#include "services/storage_health_service.h"
#include "services/tray_service.h"

namespace kelvaro::ui {
namespace {

constexpr char kEnvironment[] = "prod";

Task<void> SyncEnvironment(std::function<Task<bool>(std::string)> set_environment) {
  Task<bool> sent = set_environment(kEnvironment);
  co_await sent;
  Print(std::string("[Main] Entorno sincronizado con Windows: ") + kEnvironment);
}

// The desktop build has no back-end service of its own.
Task<void> UseBackendPlaceholder() {
  Print("[Main] Plataforma de escritorio detectada: se usa un marcador de posición del backend");
  co_return;
}

Task<void> LoadTranslations(std::string asset_folder) {
  // A lambda written inside a co_await has its captures destroyed twice by GCC 12: name it first.
  auto load = [asset_folder] {
    std::pair<Translations, std::string> result;
    result.first.Load(asset_folder, &result.second);
    return result;
  };
  auto loaded = co_await RunOnWorker(load);
  // The tables that could be read are used; a missing one fails the step all the same.
  appStartState().translations = std::move(loaded.first);
  if (!loaded.second.empty()) throw UiError::FileSystem(loaded.second);
}

Task<void> TakeInstallerLanguage(std::function<std::optional<std::string>()> read) {
  const std::optional<std::string> language = co_await RunOnWorker(read);
  if (!language) co_return;
  Task<void> stored = AppPrefsManager::setIdioma(*language);
  co_await stored;
  appStartState().pending_installer_language = *language;
  Print("[Main] Idioma del instalador detectado: " + *language);
}

Task<void> StartReporting(StartupDependencies& deps, bool& tree_running) {
  Task<reporting::StartResult> start =
      WithTimeout(RunOnWorker(deps.start_reporting), kReportingStartLimit, "error reporting start");
  const reporting::StartResult started = co_await start;
  if (!started.started) throw UiError(ErrorKind::kOther, "error reporting did not start: " + started.error);
  if (deps.reporting_client == nullptr) throw UiError::State("no error-reporting client");
  deps.run_app(buildAppTree(/*wrapWithReporting=*/true));
  // Only now: a wrapped tree whose build threw runs nothing, and the tree without the wrapper
  // must take its place.
  tree_running = true;
  ClientReportingScope scope(*deps.reporting_client);
  StorageHealthService::publishToReporting(scope);
  _reportStartupErrors(*deps.reporting_client);
}

}  // namespace

reporting::ReportingOptions StartupReportingOptions() {
  return reporting::ReportingOptionsFromInstallation(kEnvironment, reporting::ReleaseOfVersion(KELVARO_VERSION), 0.2);
}

StartupDependencies StartupDependencies::Module(std::string asset_folder,
                                                std::function<void(std::unique_ptr<AppTree>)> run_app) {
  StartupDependencies deps;
  deps.asset_folder = std::move(asset_folder);
  deps.set_environment = &NativeBridgeService::setEnvironment;
  deps.record_store = [] {
    return RecordStoreBootstrap::initialize();
  };
  deps.app_prefs = [] { return AppPrefsManager::init(); };
  deps.read_installer_language = [] {
    return WindowsRegistryService::GetAndClearInstallerLanguage([](const std::string& line) { Print(line); });
  };
  deps.tray = [] { return TrayService::instance().initialize(); };
  deps.reporting_client = &reporting::ProcessReportingClient();
  deps.start_reporting = [client = deps.reporting_client] {
    return client->Start(StartupReportingOptions(), reporting::kStartLimit);
  };
  deps.run_app = std::move(run_app);
  return deps;
}

Task<void> main(StartupDependencies deps) {
  // The toolkit's bindings (the engine's runtime, the loop, the channels) are up before this runs.
  // Each step is started in a statement of its own, then awaited: GCC 12 destroys the temporaries
  // of a co_await expression (the name, the function) twice.
  Task<void> step;
  // Steps are plain functions that start a coroutine with its own copies: a step that runs out
  // of time goes on after _safeInit has let go of the function object.
  step = _safeInit("setEnvironment", [&deps] { return SyncEnvironment(deps.set_environment); });
  co_await step;
  step = _safeInit("Backend", &UseBackendPlaceholder);
  co_await step;
  step = _safeInit("Translations", [&deps] { return LoadTranslations(deps.asset_folder); });
  co_await step;
  step = _safeInit("RecordStore", deps.record_store);
  co_await step;
  step = _safeInit("AppPrefs", deps.app_prefs);
  co_await step;
  step = _safeInit("InstallerLanguage", [&deps] { return TakeInstallerLanguage(deps.read_installer_language); });
  co_await step;

  appStartState().selected_language = AppPrefsManager::getIdioma();
  Print(std::string("ENVIRONMENT: ") + kEnvironment);

  step = _safeInit("Tray", deps.tray);
  co_await step;

  appStartState().reporting_client = deps.reporting_client;
  bool tree_running = false;
  std::exception_ptr failure;
  try {
    Task<void> reporting = StartReporting(deps, tree_running);
    co_await reporting;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  Print("[startup] ErrorReporting: FAILED " + DescribeError(failure) +
        " - la aplicación continúa sin reporte de errores");
  RecordStartupFailure("ErrorReporting", failure);
  // A tree already running inside the reporting root view stays: running it a second time
  // would start its screens again.
  if (!tree_running) deps.run_app(buildAppTree(/*wrapWithReporting=*/false));
}

}  // namespace kelvaro::ui
