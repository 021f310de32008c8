// A user-interface module for the runtime's own test in the real engine: on the program's call
// "run" on "test/loop" it drives the engine loop through a task, a delay, a worker whose time
// limit passes while it still runs, and one that finishes in time, and answers what it saw.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "engine/method_channel.h"
#include "engine/module/module_runtime.h"
#include "runtime/engine_loop.h"
#include "runtime/errors.h"
#include "runtime/time_limits.h"
#include "runtime/worker.h"

namespace {

using namespace std::chrono_literals;
using kelvaro::engine::EncodableMap;
using kelvaro::engine::ModuleRuntime;
namespace ui = kelvaro::ui;

std::unique_ptr<ui::EngineLoop> g_loop;
std::unique_ptr<kelvaro::engine::MethodChannel> g_channel;

ui::Task<EncodableMap> Scenario() {
  EncodableMap seen;
  const auto loop_thread = std::this_thread::get_id();
  co_await ui::Delay(20ms);
  auto slow = ui::RunOnWorker([] {
    std::this_thread::sleep_for(300ms);
    return std::string("late");
  });
  std::string limited;
  try {
    co_await ui::WithTimeout(slow, 50ms, "slow work");
  } catch (const ui::UiError& e) {
    limited = e.ToString();
  }
  seen["limited"] = limited;
  seen["slow still running"] = !slow.done();
  seen["slow result"] = co_await slow;
  seen["quick"] = co_await ui::WithTimeout(ui::RunOnWorker([] { return 7; }), 5s);
  seen["on loop thread"] = std::this_thread::get_id() == loop_thread;
  co_return seen;
}

}  // namespace

extern "C" __declspec(dllexport) std::int32_t KelvaroUiModuleMain(const KelvaroEngineApi* api) {
  if (!ModuleRuntime::Attach(api)) return 1;
  g_loop = std::make_unique<ui::EngineLoop>();
  g_channel = std::make_unique<kelvaro::engine::MethodChannel>(ModuleRuntime::messenger(), "test/loop");
  g_channel->SetMethodCallHandler([](const kelvaro::engine::MethodCall&,
                                     std::unique_ptr<kelvaro::engine::MethodResult> reply) {
    std::shared_ptr<kelvaro::engine::MethodResult> shared = std::move(reply);
    Scenario().OnSettled([shared](const ui::Task<EncodableMap>& done) {
      if (done.failed()) {
        shared->Error("FAILED", ui::DescribeError(done.error()));
      } else {
        shared->Success(done.Result());
      }
    });
  });
  return 0;
}

extern "C" __declspec(dllexport) void KelvaroUiModuleDetach() {
  g_channel.reset();
  g_loop.reset();
  ModuleRuntime::Detach();
}
