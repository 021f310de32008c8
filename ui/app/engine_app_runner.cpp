/*
 * Keeps the running tree in a file-level pointer and routes the engine's frames and input to it.
 * It mounts the tree with frame requests going to ModuleRuntime::ScheduleFrame.
 */
#include "app/engine_app_runner.h"

#include "engine/module/module_runtime.h"

namespace kelvaro::ui {
namespace {

using engine::ModuleRuntime;

std::unique_ptr<AppTree> g_tree;

}  // namespace

void RunAppInEngine(std::unique_ptr<AppTree> tree) {
  // Assigning replaces and destroys any earlier tree.
  g_tree = std::move(tree);
  ModuleRuntime::SetFrameDrawer([](const KelvaroFrame& frame) {
    if (g_tree) g_tree->drawFrame(frame);
  });
  ModuleRuntime::SetInputListener([](const KelvaroInputEvent& event) {
    if (g_tree) g_tree->handleInput(event);
  });
  g_tree->mount([] { ModuleRuntime::ScheduleFrame(); });
}

void StopAppInEngine() {
  ModuleRuntime::SetFrameDrawer({});
  ModuleRuntime::SetInputListener({});
  g_tree.reset();
}

}  // namespace kelvaro::ui
