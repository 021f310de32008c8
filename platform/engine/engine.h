#pragma once
// The engine: loads the user-interface module from the project's data folder and enters it
// through its C entry point, runs its event loop on the program's main thread (tasks, timers,
// channel calls and replies, all from the Windows message loop), carries the named method
// channels between program and module, draws frames through the module into the view, reports
// drawn frames and the application's lifecycle, and hosts the plug-ins' registrars.
//
// Create one on the main thread; everything here is used from that thread only.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/unique_handle.h"
#include "engine/engine_api.h"
#include "engine/engine_messenger.h"
#include "engine/engine_project.h"
#include "engine/lifecycle.h"
#include "engine/module_callbacks.h"
#include "engine/plugin_registrar.h"
#include "engine/task_runner.h"
#include "engine/view.h"

namespace kelvaro::engine {

class Engine {
 public:
  // Null when the module cannot be loaded or has no entry point (the reason goes to the
  // debugger output). The module's entry runs from the message loop, after this returns.
  static std::unique_ptr<Engine> Create(const EngineProject& project);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  // Stops the module: plug-ins go, channels close, every callback of the module is released,
  // the module is told to detach and is unloaded. Replies still held by the program then answer
  // nothing.
  ~Engine();

  std::shared_ptr<Messenger> messenger() const { return messenger_; }

  // One registrar per name, the same one for every request with that name.
  PluginRegistrar* GetRegistrarForPlugin(const std::string& name);

  // Runs callback once, after the next frame has been drawn (whether or not it can be seen).
  void SetNextFrameCallback(std::function<void()> callback);
  // Asks for a new frame; requests before it is drawn make one frame.
  void ScheduleFrame();
  // The system's fonts changed: the next frame is drawn with them.
  void ReloadSystemFonts() { ScheduleFrame(); }

  // The engine's event loop, for the program's own deferred work.
  TaskRunner& task_runner() { return *runner_; }

  // Used by the view controller.
  void AttachView(View* view);
  View* view() const { return view_; }
  std::optional<LRESULT> HandleTopLevelWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  // Used by the registrars.
  int AddWindowProcDelegate(std::vector<UINT> messages, WindowProcDelegate delegate);
  void RemoveWindowProcDelegate(int id);

 private:
  explicit Engine(const EngineProject& project);
  bool Load(const EngineProject& project);
  void DrawFrame();
  void ReportLifecycle(std::optional<LifecycleState> state);
  static Engine* From(KelvaroEngine* engine) { return reinterpret_cast<Engine*>(engine); }

  // The C api the module calls.
  static void ApiSend(KelvaroEngine*, const char*, const uint8_t*, size_t, KelvaroReplySink);
  static void ApiSetHandler(KelvaroEngine*, const char*, KelvaroMessageHandler);
  static void ApiRespond(KelvaroEngine*, uint64_t, const uint8_t*, size_t);
  static void ApiPostTask(KelvaroEngine*, KelvaroCallback);
  static uint64_t ApiStartTimer(KelvaroEngine*, uint32_t, int32_t, KelvaroCallback);
  static void ApiCancelTimer(KelvaroEngine*, uint64_t);
  static void ApiSetFrameDrawer(KelvaroEngine*, KelvaroFrameDrawer);
  static void ApiScheduleFrame(KelvaroEngine*);
  static void ApiSetLifecycleListener(KelvaroEngine*, KelvaroLifecycleListener);
  static void ApiSetInputListener(KelvaroEngine*, KelvaroInputListener);

  struct WindowProcHook {
    int id;
    std::vector<UINT> messages;
    WindowProcDelegate delegate;
  };

  // Declared first so that it is destroyed last: the module is unloaded after everything of
  // it has been released.
  UniqueModule module_;
  KelvaroUiModuleDetachFn detach_ = nullptr;
  std::unique_ptr<TaskRunner> runner_;
  std::shared_ptr<EngineMessenger> messenger_;

  std::vector<std::string> arguments_;
  std::vector<const char*> argument_pointers_;
  std::string data_folder_;
  std::string asset_folder_;
  KelvaroEngineApi api_{};

  View* view_ = nullptr;
  bool frame_pending_ = false;
  std::vector<std::function<void()>> next_frame_callbacks_;
  std::shared_ptr<ModuleCallback<KelvaroFrameDrawer>> drawer_;
  std::shared_ptr<ModuleCallback<KelvaroLifecycleListener>> lifecycle_listener_;
  std::shared_ptr<ModuleCallback<KelvaroInputListener>> input_listener_;
  LifecycleTracker lifecycle_;
  std::map<std::string, std::unique_ptr<PluginRegistrar>> registrars_;
  std::vector<WindowProcHook> window_proc_hooks_;
  int next_hook_id_ = 1;
};

}  // namespace kelvaro::engine
