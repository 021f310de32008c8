#pragma once
// The module's start-up sequence: guarded steps one after the other, each under its time limit,
// then the error-reporting client (at most 15 seconds to start) running the application tree,
// or the tree without it when reporting cannot start.
//
// The steps and the client come in StartupDependencies, so a test can run the sequence on the
// test loop with steps that succeed, throw or never finish.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app_tree.h"
#include "reporting/reporting_client.h"
#include "runtime/task.h"

namespace kelvaro::ui {

inline constexpr Duration kReportingStartLimit = std::chrono::seconds(15);

struct StartupDependencies {
  // The engine's asset folder, holding "assets\translations".
  std::string asset_folder;
  std::function<Task<bool>(std::string environment)> set_environment;
  std::function<Task<void>()> record_store;
  std::function<Task<void>()> app_prefs;
  // Blocking; runs on a worker.
  std::function<std::optional<std::string>()> read_installer_language;
  std::function<Task<void>()> tray;
  // Blocking; runs on a worker.
  std::function<reporting::StartResult()> start_reporting;
  reporting::ReportingClient* reporting_client = nullptr;
  // Runs the tree (the module: draws it in the engine's frames).
  std::function<void(std::unique_ptr<AppTree> tree)> run_app;

  // The real steps, the process's reporting client and the module's runner.
  static StartupDependencies Module(std::string asset_folder, std::function<void(std::unique_ptr<AppTree>)> run_app);
};

// The options the client starts with: the DSN of the installation, "prod", the release of the
// program's version, traces sample rate 0.2.
reporting::ReportingOptions StartupReportingOptions();

// The whole sequence; ends once the first screen runs (with or without error reporting).
Task<void> main(StartupDependencies dependencies);

}  // namespace kelvaro::ui
