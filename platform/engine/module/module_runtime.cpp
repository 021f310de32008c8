/*
 * Implements the module's view of the engine over the C api table held in g_api. Attach checks and
 * stores the table, and Detach clears it. Every other call goes through the table, and while it is
 * null does nothing or returns empty or 0. C++ function objects are moved to the heap by Box and
 * passed as {invoke, release, user} triples, so the engine calls them through plain function
 * pointers and frees each one through Unbox.
 */
#include "engine/module/module_runtime.h"

#include <cstddef>

namespace kelvaro::engine {
namespace {

// The one table every function here reads; it is null before Attach and after Detach.
const KelvaroEngineApi* g_api = nullptr;

// A C++ function object behind a C callback: the engine releases it exactly once.
template <typename F>
void* Box(F f) {
  return new F(std::move(f));
}
template <typename F>
void Unbox(void* user) {
  delete static_cast<F*>(user);
}

// The C form {invoke, release, user} of a function object; all null for an empty one, which
// removes what the engine held.
template <typename CStruct, typename F, typename Invoke>
CStruct ToC(F f, Invoke invoke) {
  if (!f) return CStruct{nullptr, nullptr, nullptr};
  return CStruct{invoke, &Unbox<F>, Box(std::move(f))};
}

using VoidFunction = std::function<void()>;

KelvaroCallback MakeCallback(VoidFunction f) {
  // The unary plus turns the captureless lambda into a plain function pointer, so ToC deduces the
  // pointer type the C struct's invoke member takes.
  return ToC<KelvaroCallback>(std::move(f), +[](void* user) { (*static_cast<VoidFunction*>(user))(); });
}

class ModuleMessenger : public Messenger {
 public:
  void Send(const std::string& channel, const EncodableBytes& message, BinaryReply reply) override {
    if (g_api == nullptr) return;
    // The reply is boxed so the engine can call it with the reply bytes, copied here into
    // EncodableBytes, and later free it through Unbox.
    KelvaroReplySink sink{[](void* user, const uint8_t* data, size_t size) {
                            (*static_cast<BinaryReply*>(user))(EncodableBytes(data, data + size));
                          },
                          &Unbox<BinaryReply>, Box(std::move(reply))};
    g_api->send(g_api->engine, channel.c_str(), message.data(), message.size(), sink);
  }

  void SetMessageHandler(const std::string& channel, BinaryHandler handler) override {
    if (g_api == nullptr) return;
    if (!handler) {
      g_api->set_handler(g_api->engine, channel.c_str(), KelvaroMessageHandler{nullptr, nullptr, nullptr});
      return;
    }
    // The engine passes a responder id with each message; the reply closure captures the id and
    // hands it back through respond.
    KelvaroMessageHandler c_handler{
        [](void* user, const uint8_t* data, size_t size, uint64_t responder) {
          (*static_cast<BinaryHandler*>(user))(EncodableBytes(data, data + size),
                                               [responder](const EncodableBytes& reply) {
                                                 // Checked at reply time because a handler may keep
                                                 // its reply and answer after Detach.
                                                 if (g_api != nullptr) {
                                                   g_api->respond(g_api->engine, responder, reply.data(),
                                                                  reply.size());
                                                 }
                                               });
        },
        &Unbox<BinaryHandler>, Box(std::move(handler))};
    g_api->set_handler(g_api->engine, channel.c_str(), c_handler);
  }
};

// Members the module needs, up to the last one it uses.
constexpr std::size_t kRequiredApiSize =
    offsetof(KelvaroEngineApi, set_input_listener) + sizeof(KelvaroEngineApi::set_input_listener);

}  // namespace

bool ModuleRuntime::Attach(const KelvaroEngineApi* api) {
  // A table is accepted only when its struct_size covers every member up to set_input_listener,
  // the last one used here, and its version is at least KELVARO_ENGINE_API_VERSION.
  if (api == nullptr || api->struct_size < kRequiredApiSize || api->version < KELVARO_ENGINE_API_VERSION) {
    return false;
  }
  g_api = api;
  return true;
}

void ModuleRuntime::Detach() { g_api = nullptr; }

bool ModuleRuntime::attached() { return g_api != nullptr; }

std::shared_ptr<Messenger> ModuleRuntime::messenger() {
  // A function-local static, so every caller shares one messenger; it holds no state and reads
  // g_api on each call.
  static const auto instance = std::make_shared<ModuleMessenger>();
  return instance;
}

void ModuleRuntime::PostTask(std::function<void()> task) {
  if (g_api != nullptr) g_api->post_task(g_api->engine, MakeCallback(std::move(task)));
}

std::uint64_t ModuleRuntime::StartTimer(std::uint32_t interval_ms, bool repeating, std::function<void()> fire) {
  // When not attached this returns 0, the id the header reserves for failure.
  if (g_api == nullptr) return 0;
  return g_api->start_timer(g_api->engine, interval_ms, repeating ? 1 : 0, MakeCallback(std::move(fire)));
}

void ModuleRuntime::CancelTimer(std::uint64_t id) {
  if (g_api != nullptr) g_api->cancel_timer(g_api->engine, id);
}

void ModuleRuntime::SetFrameDrawer(std::function<void(const KelvaroFrame& frame)> draw) {
  using Draw = std::function<void(const KelvaroFrame&)>;
  if (g_api == nullptr) return;
  g_api->set_frame_drawer(g_api->engine,
                          ToC<KelvaroFrameDrawer>(std::move(draw), +[](void* user, const KelvaroFrame* frame) {
                            (*static_cast<Draw*>(user))(*frame);
                          }));
}

void ModuleRuntime::ScheduleFrame() {
  if (g_api != nullptr) g_api->schedule_frame(g_api->engine);
}

void ModuleRuntime::SetLifecycleListener(std::function<void(LifecycleState state)> listener) {
  using Listener = std::function<void(LifecycleState)>;
  if (g_api == nullptr) return;
  // The engine's int32 state is cast straight to LifecycleState, whose enumerators take their
  // values from the KELVARO_LIFECYCLE constants.
  g_api->set_lifecycle_listener(g_api->engine,
                                ToC<KelvaroLifecycleListener>(std::move(listener), +[](void* user, int32_t state) {
                                  (*static_cast<Listener*>(user))(static_cast<LifecycleState>(state));
                                }));
}

void ModuleRuntime::SetInputListener(std::function<void(const KelvaroInputEvent& event)> listener) {
  using Listener = std::function<void(const KelvaroInputEvent&)>;
  if (g_api == nullptr) return;
  g_api->set_input_listener(g_api->engine,
                            ToC<KelvaroInputListener>(std::move(listener), +[](void* user, const KelvaroInputEvent* e) {
                              (*static_cast<Listener*>(user))(*e);
                            }));
}

std::vector<std::string> ModuleRuntime::Arguments() {
  std::vector<std::string> arguments;
  if (g_api == nullptr) return arguments;
  // Each argument is copied out of the table into a std::string, so the result stays valid after
  // Detach.
  for (int32_t i = 0; i < g_api->argument_count; ++i) arguments.emplace_back(g_api->arguments[i]);
  return arguments;
}

// Empty when detached; otherwise a copy of the table's folder string.
std::string ModuleRuntime::DataFolder() { return g_api != nullptr ? g_api->data_folder : ""; }

std::string ModuleRuntime::AssetFolder() { return g_api != nullptr ? g_api->asset_folder : ""; }

}  // namespace kelvaro::engine
