// The start-up sequence on the test loop's clock: steps that succeed, throw and never finish, the
// map of failures and the start-up error log, and the fallback when error reporting cannot start.
#include "app/startup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <regex>

#include "app/safe_init.h"
#include "app/startup_errors.h"
#include "app_test_support.h"
#include "runtime/time_limits.h"
#include "support/debug_output_capture.h"
#include "support/test_env.h"
#include "ui_test_support.h"

namespace kelvaro::ui {
namespace {

using namespace std::chrono_literals;

// Gives failure names in the order the entries are kept; the StartupErrorsTest below shows that
// this is the order of first failure.
std::vector<std::string> Names(const StartupErrors& errors) {
  std::vector<std::string> names;
  for (const auto& entry : errors.entries()) names.push_back(entry.first);
  return names;
}

// A step that finishes 12 s after it starts and records that moment relative to the test loop's
// start, so it outlasts a 10 s step limit by 2 s.
Task<void> LateStep(Duration* finished_at) {
  co_await Delay(12s);
  *finished_at = std::chrono::duration_cast<Duration>(Loop::Current().Now() - WallTime(TestLoop::kStart));
}

class StartupTest : public test::AppTest {};

TEST_F(StartupTest, StepsThatSucceedThrowAndNeverFinish) {
  // Captures debug output so the printed start-up lines can be compared in order.
  kelvaro::test::DebugOutputCapture output;
  std::map<std::string, Duration> started;
  Duration late_work_finished{-1};
  TaskCompleter<void> never;
  StartupDependencies deps = Deps();
  // RecordStore starts at 0 s and would finish at 12 s, so the 10 s limit records it as a timeout.
  deps.record_store = [&] {
    started["RecordStore"] = loop_.Elapsed();
    return LateStep(&late_work_finished);
  };
  deps.app_prefs = [&] {
    started["AppPrefs"] = loop_.Elapsed();
    return Failed(std::make_exception_ptr(UiError::State("preferences file held")));
  };
  // This task never completes, so only the limit can end the Tray step.
  deps.tray = [&] {
    started["Tray"] = loop_.Elapsed();
    return never.task();
  };
  loop_.RunToCompletion(main(deps));

  EXPECT_EQ(test::PrintedLines(output.Texts(), {"[startup]", "[Main]", "ENVIRONMENT"}),
            (std::vector<std::string>{
                "[Main] Entorno sincronizado con Windows: prod",
                "[startup] setEnvironment: OK",
                "[Main] Plataforma de escritorio detectada: se usa un marcador de posición del backend",
                "[startup] Backend: OK",
                "[startup] Translations: OK",
                "[startup] RecordStore: FAILED TimeoutError: RecordStore timed out after 10000 ms",
                "[startup] AppPrefs: FAILED StateError: preferences file held",
                "[startup] InstallerLanguage: OK",
                "ENVIRONMENT: prod",
                "[startup] Tray: FAILED TimeoutError: Tray timed out after 10000 ms",
                "[startup] ErrorReporting: FAILED Error: error reporting did not start: error reporting is off in "
                "this test - la aplicación continúa sin reporte de errores",
            }));
  // The next step starts the moment the limit passes; the late step's work still finishes.
  EXPECT_EQ(started["RecordStore"], 0s);
  // AppPrefs starts the moment RecordStore's 10 s limit expires; it fails at once, so Tray also
  // starts at 10 s.
  EXPECT_EQ(started["AppPrefs"], 10s);
  EXPECT_EQ(started["Tray"], 10s);
  // The abandoned RecordStore task keeps running on the loop and reaches its own end at 12 s.
  EXPECT_EQ(late_work_finished, 12s);
  // RecordStore's 10 s limit plus Tray's 10 s limit give 20 s; the other steps take no loop time.
  EXPECT_EQ(loop_.Elapsed(), 20s);
  EXPECT_EQ(Names(_startupErrors()), (std::vector<std::string>{"RecordStore", "AppPrefs", "Tray", "ErrorReporting"}));
  // The first screen runs without the reporting root view.
  ASSERT_EQ(trees_.size(), 1u);
  EXPECT_FALSE(trees_[0]->wrappedWithReporting());
  EXPECT_TRUE(trees_[0]->mounted());
  // setEnvironment is the first message the module sends on any channel.
  EXPECT_EQ(journal_.front(), "com.veltra.native_bridge setEnvironment");
  EXPECT_EQ(program_->Arguments("com.veltra.native_bridge", "setEnvironment")[0],
            engine::EncodableValue(engine::EncodableMap{{"environment", "prod"}}));
}

// Reporting starts, but the tree inside its root view cannot be built: the tree without the
// wrapper runs in its place, and the failure is recorded as reporting's.
TEST_F(StartupTest, AWrappedTreeWhoseBuildThrowsGivesWayToTheTreeWithoutReporting) {
  reporting::ReportingClient client;  // never started: its events go nowhere
  StartupDependencies deps = Deps();
  deps.reporting_client = &client;
  // The start reports success without ever starting the client.
  deps.start_reporting = [] { return reporting::StartResult{true, ""}; };
  // Only the first home screen build fails, so the fallback tree built after it succeeds.
  test::FailNextHomeScreenBuilds(1);
  loop_.RunToCompletion(main(deps));

  // The first tree is the wrapped one whose build failed and which never mounted; the second is
  // the fallback without reporting.
  ASSERT_EQ(trees_.size(), 2u);
  EXPECT_TRUE(trees_[0]->wrappedWithReporting());
  EXPECT_FALSE(trees_[0]->mounted());
  EXPECT_FALSE(trees_[1]->wrappedWithReporting());
  ASSERT_TRUE(trees_[1]->mounted());
  EXPECT_GE(frame_requests_, 1) << "the first frame is asked for, so the window shows";
  DrawFrame(*trees_[1]);
  ASSERT_NE(_startupErrors().find("ErrorReporting"), nullptr);
  EXPECT_EQ(_startupErrors().find("ErrorReporting")->error.ToString(), "StateError: the home screen could not be built");
}

TEST(StartupErrorsTest, ANameThatFailsAgainKeepsItsPlaceWithTheLaterFailure) {
  StartupErrors errors;
  errors.record("RecordStore", {UiError::State("first")});
  errors.record("AppPrefs", {UiError::State("other")});
  // Recording RecordStore again replaces its error but keeps its first position ahead of AppPrefs.
  errors.record("RecordStore", {UiError::Timeout("second")});
  EXPECT_EQ(Names(errors), (std::vector<std::string>{"RecordStore", "AppPrefs"}));
  EXPECT_EQ(errors.find("RecordStore")->error.ToString(), "TimeoutError: second");
}

TEST_F(StartupTest, TheErrorLogGoesToTempElseTmpElseTheCurrentFolder) {
  const std::filesystem::path temp = folder_ / "temp", tmp = folder_ / "tmp", current = folder_ / "current";
  for (const auto& dir : {temp, tmp, current}) std::filesystem::create_directories(dir);
  wchar_t saved_current[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, saved_current);
  // The current folder is switched to `current` so the last case, with neither variable set,
  // writes there under the relative name ".".
  SetCurrentDirectoryW(current.c_str());
  struct Case {
    std::optional<std::wstring> temp_value, tmp_value;
    std::wstring expected_folder;
  };
  // Expected folders: TEMP when it is set and non-empty, otherwise TMP, otherwise ".".
  const std::vector<Case> cases = {
      {temp.wstring(), tmp.wstring(), temp.wstring()},
      {std::nullopt, tmp.wstring(), tmp.wstring()},
      {L"", tmp.wstring(), tmp.wstring()},  // an empty TEMP would name the drive's root
      {std::nullopt, std::nullopt, L"."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(kelvaro::test::WindowsPathOfUnix("") + c.expected_folder);
    // A missing value is passed as null, which stands for an unset variable in this case.
    test::ScopedEnvironment temp_env(L"TEMP", c.temp_value ? c.temp_value->c_str() : nullptr);
    test::ScopedEnvironment tmp_env(L"TMP", c.tmp_value ? c.tmp_value->c_str() : nullptr);
    EXPECT_EQ(StartupErrorLogPath().wstring(), c.expected_folder + L"/kl_startup_errors.log");
    // Each case logs one failing step; the succeeding AppPrefs step writes nothing, which the
    // record counts below confirm.
    loop_.RunToCompletion(_safeInit("RecordStore", [] { return Failed(std::make_exception_ptr(UiError::State("box held"))); }));
    loop_.RunToCompletion(_safeInit("AppPrefs", [] { return Completed(); }));
  }
  // The folder is restored before the checks so that a failed expectation does not leave the
  // process in the test folder.
  SetCurrentDirectoryW(saved_current);

  // TEMP got the first record only, TMP the next two, the current folder the last.
  const std::string record_form =
      R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}\] RecordStore FAILED: StateError: box held\r\n(#\d+ +\S+\+0x[0-9a-f]+\r\n)+\r\n---\r\n)";
  // Each record is stamped with the test loop's local time, so the prefix of the first record can
  // be compared exactly.
  const std::string at = "[" + LocalIsoTime(loop_.Now()) + "] ";
  for (const auto& [dir, records] : {std::pair{temp, 1}, std::pair{tmp, 2}, std::pair{current, 1}}) {
    const std::string log = kelvaro::test::ReadFileBytes((dir / "kl_startup_errors.log").wstring());
    std::string form;
    // The record form is repeated once per expected record, so any other number of records makes
    // the whole match fail.
    for (int i = 0; i < records; ++i) form += record_form;
    EXPECT_TRUE(std::regex_match(log, std::regex(form))) << dir.string() << ":\n" << log;
    EXPECT_EQ(log.rfind(at, 0), 0u) << "the record starts with the loop's local time " << at;
  }
}

TEST_F(StartupTest, AFolderThatCannotBeWrittenDoesNotStopTheStep) {
  // TEMP names a folder two levels under one that does not exist: the log write fails, but the
  // step is still recorded and no folder is created.
  test::ScopedEnvironment temp_env(L"TEMP", (folder_ / "missing" / "deeper").c_str());
  loop_.RunToCompletion(_safeInit("RecordStore", [] { return Failed(std::make_exception_ptr(UiError::State("box held"))); }));
  EXPECT_NE(_startupErrors().find("RecordStore"), nullptr);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "missing"));
}

// Reporting that cannot start in time: the sequence goes on at the limit with the first screen
// without the wrapper, and a start that finishes later changes nothing.
TEST_F(StartupTest, AReportingStartThatHangsFallsBackAtFifteenSeconds) {
  kelvaro::test::DebugOutputCapture output;
  // The start blocks on its worker until the test sets this promise, which it does only after the
  // fallback has been checked.
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  StartupDependencies deps = Deps();
  auto entered = std::make_shared<std::atomic<bool>>(false);
  deps.start_reporting = [released, entered] {
    *entered = true;
    released.wait();
    return reporting::StartResult{true, ""};
  };
  Task<void> startup = main(deps);
  // Real time until the start runs on its worker (the loop's clock stays).
  ASSERT_TRUE(kelvaro::test::WaitUntil([&] {
    // Running the loop on each real-time poll lets the sequence reach the reporting step and hand
    // it to its worker.
    loop_.RunUntilIdle();
    return entered->load();
  }));
  const Duration before = loop_.Elapsed();
  // One millisecond short of the 15 s limit the sequence is still waiting; the final millisecond
  // reaches the limit.
  loop_.AdvanceBy(15s - 1ms);
  EXPECT_FALSE(startup.done());
  loop_.AdvanceBy(1ms);
  loop_.RunUntilIdle();
  EXPECT_TRUE(startup.done());
  EXPECT_EQ(loop_.Elapsed() - before, 15s);
  ASSERT_EQ(trees_.size(), 1u);
  EXPECT_FALSE(trees_[0]->wrappedWithReporting());
  EXPECT_EQ(_startupErrors().find("ErrorReporting")->error.ToString(),
            "TimeoutError: error reporting start timed out after 15000 ms");
  // Releasing the start after the fallback must not build a second tree.
  release->set_value();
  loop_.Settle();
  EXPECT_EQ(trees_.size(), 1u);
  // The timeout is also written to the start-up error log, not only to the map of failures.
  EXPECT_NE(kelvaro::test::ReadFileBytes(StartupErrorLogPath().wstring()).find("] ErrorReporting FAILED: TimeoutError"),
            std::string::npos);
}

}  // namespace
}  // namespace kelvaro::ui
