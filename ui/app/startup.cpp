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
  co_await set_environment(kEnvironment);
  Print(std::string("[Main] Entorno sincronizado con Windows: ") + kEnvironment);
}

// The desktop build has no back-end service of its own.
Task<void> UseBackendPlaceholder() {
  Print("[Main] Plataforma de escritorio detectada: se usa un marcador de posición del backend");
  co_return;
}

Task<void> LoadTranslations(std::string asset_folder) {
  auto loaded = co_await RunOnWorker([asset_folder] {
    std::pair<Translations, std::string> result;
    result.first.Load(asset_folder, &result.second);
    return result;
  });
  // The tables that could be read are used; a missing one fails the step all the same.
  appStartState().translations = std::move(loaded.first);
  if (!loaded.second.empty()) throw UiError::FileSystem(loaded.second);
}

Task<void> TakeInstallerLanguage(std::function<std::optional<std::string>()> read) {
  const std::optional<std::string> language = co_await RunOnWorker(read);
  if (!language) co_return;
  co_await AppPrefsManager::setIdioma(*language);
  appStartState().pending_installer_language = *language;
  Print("[Main] Idioma del instalador detectado: " + *language);
}

Task<void> StartReporting(StartupDependencies& deps, bool& tree_running) {
  const reporting::StartResult started =
      co_await WithTimeout(RunOnWorker(deps.start_reporting), kReportingStartLimit, "error reporting start");
  if (!started.started) throw UiError(ErrorKind::kOther, "error reporting did not start: " + started.error);
  if (deps.reporting_client == nullptr) throw UiError::State("no error-reporting client");
  tree_running = true;
  deps.run_app(buildAppTree(/*wrapWithReporting=*/true));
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
  deps.record_store = [] { return RecordStoreBootstrap::initialize(); };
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
  // Steps are plain functions that start a coroutine with its own copies: a step that runs out
  // of time goes on after _safeInit has let go of the function object.
  co_await _safeInit("setEnvironment", [&deps] { return SyncEnvironment(deps.set_environment); });
  co_await _safeInit("Backend", &UseBackendPlaceholder);
  co_await _safeInit("Translations", [&deps] { return LoadTranslations(deps.asset_folder); });
  co_await _safeInit("RecordStore", deps.record_store);
  co_await _safeInit("AppPrefs", deps.app_prefs);
  co_await _safeInit("InstallerLanguage", [&deps] { return TakeInstallerLanguage(deps.read_installer_language); });

  appStartState().selected_language = AppPrefsManager::getIdioma();
  Print(std::string("ENVIRONMENT: ") + kEnvironment);

  co_await _safeInit("Tray", deps.tray);

  appStartState().reporting_client = deps.reporting_client;
  bool tree_running = false;
  std::exception_ptr failure;
  try {
    co_await StartReporting(deps, tree_running);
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
