#pragma once
// Owners of the module's C callbacks on the engine's side: each releases its callback exactly
// once, when the last owner goes. They are held only by the engine's own tables, which are
// emptied before the module is unloaded.

#include <memory>

#include "engine/engine_api.h"

namespace kelvaro::engine {

template <typename Callback>
class ModuleCallback {
 public:
  explicit ModuleCallback(Callback callback) : callback_(callback) {}
  ModuleCallback(const ModuleCallback&) = delete;
  ModuleCallback& operator=(const ModuleCallback&) = delete;
  ~ModuleCallback() {
    if (callback_.release != nullptr) callback_.release(callback_.user);
  }
  const Callback& get() const { return callback_; }

 private:
  Callback callback_;
};

template <typename Callback>
std::shared_ptr<ModuleCallback<Callback>> OwnCallback(Callback callback) {
  return std::make_shared<ModuleCallback<Callback>>(callback);
}

}  // namespace kelvaro::engine
