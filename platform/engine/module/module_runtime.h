#pragma once
// The user-interface module's side of the engine: what the module's code uses instead of the
// C api. Attach it first thing in KelvaroUiModuleMain, detach it in KelvaroUiModuleDetach.
// Everything here runs on the engine's thread; every callback comes later from the engine's
// event loop, never inside the call that asked for it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_api.h"
#include "engine/lifecycle.h"
#include "engine/messenger.h"

namespace kelvaro::engine {

class ModuleRuntime {
 public:
  ModuleRuntime() = delete;

  // False when there is no api table or it is older than this module needs.
  static bool Attach(const KelvaroEngineApi* api);
  // From then on nothing reaches the engine any more.
  static void Detach();
  static bool attached();

  // For method channels to the program.
  static std::shared_ptr<Messenger> messenger();

  static void PostTask(std::function<void()> task);
  // Returns the timer's id, or 0 when it could not be started.
  static std::uint64_t StartTimer(std::uint32_t interval_ms, bool repeating, std::function<void()> fire);
  static void CancelTimer(std::uint64_t id);

  // Draws every frame; the frame's pixels are valid only during the call.
  static void SetFrameDrawer(std::function<void(const KelvaroFrame& frame)> draw);
  static void ScheduleFrame();

  static void SetLifecycleListener(std::function<void(LifecycleState state)> listener);

  static void SetInputListener(std::function<void(const KelvaroInputEvent& event)> listener);

  static std::vector<std::string> Arguments();
  static std::string DataFolder();
  static std::string AssetFolder();
};

}  // namespace kelvaro::engine
