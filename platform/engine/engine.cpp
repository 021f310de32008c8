/*
 * Builds the C api table the module receives, loads the module and queues its entry on the task
 * runner, then connects window, view and module. Window messages become lifecycle reports and
 * plug-in delegate calls, and view input and frame requests are posted to the runner. Each module
 * callback is held in a shared owner, so the module can replace it while it runs. The destructor
 * releases plug-ins, channels and callbacks before the runner, and calls detach after all of them.
 */
#include "engine/engine.h"

#include <algorithm>

#include "core/encoding.h"
#include "engine/win32_support.h"

namespace kelvaro::engine {
// The constructor only fills the api table; when Load fails the partial engine is destroyed by the
// ordinary destructor, with detach_ still null, so the module is never told to detach.
std::unique_ptr<Engine> Engine::Create(const EngineProject& project) {
  std::unique_ptr<Engine> engine(new Engine(project));
  if (!engine->Load(project)) return nullptr;
  return engine;
}

Engine::Engine(const EngineProject& project)
    : runner_(std::make_unique<TaskRunner>()),
      messenger_(std::make_shared<EngineMessenger>(runner_.get())),
      arguments_(project.arguments()),
      data_folder_(WideToUtf8(project.data_folder())),
      asset_folder_(WideToUtf8(project.asset_folder())) {
  // argument_pointers_ holds each string's c_str, so arguments_ must not change after this loop or
  // the table's pointers go stale.
  for (const auto& argument : arguments_) argument_pointers_.push_back(argument.c_str());
  api_.struct_size = sizeof api_;
  api_.version = KELVARO_ENGINE_API_VERSION;
  // The handle given to the module is this engine itself; every Api function turns it back with
  // From.
  api_.engine = reinterpret_cast<KelvaroEngine*>(this);
  api_.argument_count = static_cast<int32_t>(argument_pointers_.size());
  api_.arguments = argument_pointers_.data();
  api_.data_folder = data_folder_.c_str();
  api_.asset_folder = asset_folder_.c_str();
  api_.send = &Engine::ApiSend;
  api_.set_handler = &Engine::ApiSetHandler;
  api_.respond = &Engine::ApiRespond;
  api_.post_task = &Engine::ApiPostTask;
  api_.start_timer = &Engine::ApiStartTimer;
  api_.cancel_timer = &Engine::ApiCancelTimer;
  api_.set_frame_drawer = &Engine::ApiSetFrameDrawer;
  api_.schedule_frame = &Engine::ApiScheduleFrame;
  api_.set_lifecycle_listener = &Engine::ApiSetLifecycleListener;
  api_.set_input_listener = &Engine::ApiSetInputListener;
}

void Engine::AttachView(View* view) {
  view_ = view;
  if (view_ == nullptr) return;
  // Delivered from the loop like everything else the module receives.
  view_->SetInputHandler([this](const KelvaroInputEvent& event) {
    // The event is copied into the task, and the listener is copied to a local owner, so a module
    // that replaces its listener while handling still runs the one it was given to completion.
    runner_->PostTask([this, event] {
      auto listener = input_listener_;
      if (listener) listener->get().handle(listener->get().user, &event);
    });
  });
}

bool Engine::Load(const EngineProject& project) {
  if (!runner_->valid()) return false;
  const std::wstring path = project.ui_module_path();
  // The module's own imports are looked up beside it, not in the working directory.
  module_.reset(LoadLibraryExW(path.c_str(), nullptr,
                               LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
  if (!module_) {
    Trace("cannot load the user-interface module " + WideToUtf8(path) + ", error " +
          std::to_string(GetLastError()));
    return false;
  }
  // The entry is required; the detach export is optional and stays null when the module lacks it.
  auto main = reinterpret_cast<KelvaroUiModuleMainFn>(GetProcAddress(module_.get(), KELVARO_UI_MODULE_MAIN));
  if (main == nullptr) {
    Trace("the user-interface module has no entry point " KELVARO_UI_MODULE_MAIN);
    return false;
  }
  detach_ = reinterpret_cast<KelvaroUiModuleDetachFn>(GetProcAddress(module_.get(), KELVARO_UI_MODULE_DETACH));
  // Posted rather than called, so the entry runs from the message loop after Create has returned;
  // a nonzero status is only traced and the engine keeps running.
  runner_->PostTask([this, main] {
    const int32_t status = main(&api_);
    if (status != 0) Trace("the user-interface module's entry returned " + std::to_string(status));
  });
  return true;
}

Engine::~Engine() {
  // Plug-ins and window hooks go first, then the messenger releases every channel callback, then
  // the drawer and listeners; clearing the view's handler stops input from posting into a
  // destroyed engine.
  registrars_.clear();
  window_proc_hooks_.clear();
  messenger_->Shutdown();
  drawer_.reset();
  lifecycle_listener_.reset();
  input_listener_.reset();
  if (view_ != nullptr) view_->SetInputHandler(nullptr);
  runner_.reset();  // pending tasks and timers, with the module callbacks they hold
  // Detach comes only after the runner's tasks and timers are gone, so no module callback is left
  // to run.
  if (detach_ != nullptr) detach_();
  // module_ is unloaded last, by its owner.
}

PluginRegistrar* Engine::GetRegistrarForPlugin(const std::string& name) {
  // The first request for a name inserts a null owner that is filled here; later requests return
  // the same registrar, which lives as long as the engine.
  auto& registrar = registrars_[name];
  if (!registrar) registrar = std::make_unique<PluginRegistrar>(this, name);
  return registrar.get();
}

void Engine::SetNextFrameCallback(std::function<void()> callback) {
  // An empty function is ignored, so it never occupies a slot.
  if (callback) next_frame_callbacks_.push_back(std::move(callback));
}

void Engine::ScheduleFrame() {
  // frame_pending_ merges requests: three ScheduleFrame calls before the loop runs post one
  // DrawFrame. A null runner means the engine is being destroyed, so nothing is posted.
  if (frame_pending_ || !runner_) return;
  frame_pending_ = true;
  runner_->PostTask([this] { DrawFrame(); });
}

void Engine::DrawFrame() {
  // Cleared before drawing so the drawer can ask for the next frame from inside its draw call.
  frame_pending_ = false;
  if (view_ == nullptr) return;
  auto drawer = drawer_;  // the module may replace its drawer while it draws
  view_->Render([&drawer](const KelvaroFrame& frame) {
    if (drawer) drawer->get().draw(drawer->get().user, &frame);
  });
  // A frame the module did not draw (its start-up still running) is the view's background: the
  // window that waits for the first frame must not be shown empty. The callbacks wait for the
  // module's own frame, which it asks for once it has something to show.
  if (!drawer) return;
  // Moved out before running, so a callback that registers another gets it for the following
  // frame, not this one. While no view is attached the callbacks keep waiting.
  auto callbacks = std::move(next_frame_callbacks_);
  next_frame_callbacks_.clear();
  for (auto& callback : callbacks) callback();
}

std::optional<LRESULT> Engine::HandleTopLevelWindowProc(HWND window, UINT message, WPARAM wparam,
                                                        LPARAM lparam) {
  switch (message) {
    case WM_SHOWWINDOW:
      ReportLifecycle(lifecycle_.Shown(wparam != FALSE));
      break;
    case WM_SIZE:
      if (wparam == SIZE_MINIMIZED) ReportLifecycle(lifecycle_.Minimized(true));
      // Only restore and maximise end minimisation; the other WM_SIZE kinds report nothing.
      if (wparam == SIZE_RESTORED || wparam == SIZE_MAXIMIZED) ReportLifecycle(lifecycle_.Minimized(false));
      break;
    case WM_ACTIVATE:
      // The low word carries the activation kind; the high word holds the minimised flag.
      ReportLifecycle(lifecycle_.Activated(LOWORD(wparam) != WA_INACTIVE));
      break;
    case WM_DPICHANGED:
      ScheduleFrame();  // the frame's scale follows the window's DPI
      break;
    default:
      break;
  }
  // A delegate may unregister itself (or others) while it runs: work on a copy.
  std::vector<WindowProcDelegate> delegates;
  for (const auto& hook : window_proc_hooks_) {
    if (std::find(hook.messages.begin(), hook.messages.end(), message) != hook.messages.end()) {
      delegates.push_back(hook.delegate);
    }
  }
  for (const auto& delegate : delegates) {
    // The first delegate that returns a value decides the result and later ones are not called;
    // nullopt means no delegate handled the message.
    if (auto result = delegate(window, message, wparam, lparam)) return result;
  }
  return std::nullopt;
}

void Engine::ReportLifecycle(std::optional<LifecycleState> state) {
  if (!state) return;
  // The state is copied into the task; ReportLifecycle posts nothing when the tracker returns no
  // state.
  runner_->PostTask([this, state = *state] {
    auto listener = lifecycle_listener_;
    if (listener) listener->get().changed(listener->get().user, static_cast<int32_t>(state));
  });
}

int Engine::AddWindowProcDelegate(std::vector<UINT> messages, WindowProcDelegate delegate) {
  // Ids start at 1 and only grow, so a removed id is never handed out again and removing an
  // unknown id changes nothing.
  const int id = next_hook_id_++;
  window_proc_hooks_.push_back(WindowProcHook{id, std::move(messages), std::move(delegate)});
  return id;
}

void Engine::RemoveWindowProcDelegate(int id) {
  std::erase_if(window_proc_hooks_, [id](const WindowProcHook& hook) { return hook.id == id; });
}

void Engine::ApiSend(KelvaroEngine* engine, const char* channel, const uint8_t* call, size_t size,
                     KelvaroReplySink sink) {
  // A null channel becomes the empty name; the bytes are copied before returning, so the module
  // may free its buffer.
  From(engine)->messenger_->SendFromModule(channel != nullptr ? channel : "",
                                           EncodableBytes(call, call + size), sink);
}

void Engine::ApiSetHandler(KelvaroEngine* engine, const char* channel, KelvaroMessageHandler handler) {
  From(engine)->messenger_->SetModuleHandler(channel != nullptr ? channel : "", handler);
}

void Engine::ApiRespond(KelvaroEngine* engine, uint64_t responder, const uint8_t* reply, size_t size) {
  From(engine)->messenger_->RespondFromModule(responder, EncodableBytes(reply, reply + size));
}

// While the engine stops, releasing the pending tasks and timers runs the module's own clean-up,
// which may still post, start or cancel: the runner is gone by then, so those calls do nothing
// (a task or timer handed in is released at once).
void Engine::ApiPostTask(KelvaroEngine* engine, KelvaroCallback task) {
  auto owned = OwnCallback(task);
  TaskRunner* runner = From(engine)->runner_.get();
  if (runner == nullptr) return;
  runner->PostTask([owned] { owned->get().invoke(owned->get().user); });
}

uint64_t Engine::ApiStartTimer(KelvaroEngine* engine, uint32_t interval_ms, int32_t repeating,
                               KelvaroCallback fire) {
  auto owned = OwnCallback(fire);
  TaskRunner* runner = From(engine)->runner_.get();
  if (runner == nullptr) return 0;
  // Returning 0 when the runner is gone matches the api's promise of 0 for a timer that did not
  // start.
  return runner->StartTimer(interval_ms, repeating != 0, [owned] { owned->get().invoke(owned->get().user); });
}

void Engine::ApiCancelTimer(KelvaroEngine* engine, uint64_t timer) {
  TaskRunner* runner = From(engine)->runner_.get();
  if (runner != nullptr) runner->CancelTimer(timer);
}

void Engine::ApiSetFrameDrawer(KelvaroEngine* engine, KelvaroFrameDrawer drawer) {
  auto owned = OwnCallback(drawer);
  // A drawer with a null draw clears the current one, so the following frames show the view's
  // background and next-frame callbacks wait.
  From(engine)->drawer_ = drawer.draw != nullptr ? owned : nullptr;
}

void Engine::ApiScheduleFrame(KelvaroEngine* engine) { From(engine)->ScheduleFrame(); }

void Engine::ApiSetLifecycleListener(KelvaroEngine* engine, KelvaroLifecycleListener listener) {
  auto owned = OwnCallback(listener);
  From(engine)->lifecycle_listener_ = listener.changed != nullptr ? owned : nullptr;
}

void Engine::ApiSetInputListener(KelvaroEngine* engine, KelvaroInputListener listener) {
  auto owned = OwnCallback(listener);
  From(engine)->input_listener_ = listener.handle != nullptr ? owned : nullptr;
}

std::shared_ptr<Messenger> PluginRegistrar::messenger() const { return engine_->messenger(); }

View* PluginRegistrar::view() const { return engine_->view(); }

// Forwards to the engine; the returned id is what UnregisterTopLevelWindowProcDelegate takes.
int PluginRegistrar::RegisterTopLevelWindowProcDelegate(std::vector<UINT> messages, WindowProcDelegate delegate) {
  return engine_->AddWindowProcDelegate(std::move(messages), std::move(delegate));
}

void PluginRegistrar::UnregisterTopLevelWindowProcDelegate(int id) { engine_->RemoveWindowProcDelegate(id); }

}  // namespace kelvaro::engine
