#pragma once
// What a plug-in with native code gets from the engine, by its name: the messenger for its
// channels, the view (and through it the program's main window), a hook on the main window's
// top-level messages, and a place to keep itself for as long as the engine lives.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/messenger.h"

namespace kelvaro::engine {

class Engine;
class View;

class Plugin {
 public:
  virtual ~Plugin() = default;
};

// Returns a result to answer the message itself (the program's handling is then skipped), or
// nothing to let it pass.
using WindowProcDelegate = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

class PluginRegistrar {
 public:
  PluginRegistrar(Engine* engine, std::string name) : engine_(engine), name_(std::move(name)) {}
  PluginRegistrar(const PluginRegistrar&) = delete;
  PluginRegistrar& operator=(const PluginRegistrar&) = delete;

  const std::string& name() const { return name_; }
  std::shared_ptr<Messenger> messenger() const;
  View* view() const;

  // The delegate sees only the messages it names. Returns an id for unregistering.
  int RegisterTopLevelWindowProcDelegate(std::vector<UINT> messages, WindowProcDelegate delegate);
  void UnregisterTopLevelWindowProcDelegate(int id);

  // Kept until the engine stops; plug-ins go before the engine's channels close.
  void AddPlugin(std::unique_ptr<Plugin> plugin) { plugins_.push_back(std::move(plugin)); }

 private:
  Engine* engine_;
  std::string name_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
};

}  // namespace kelvaro::engine
