#pragma once
// The application's lifecycle as the user interface sees it, derived from what happens to the
// main window: hidden (not shown, or minimised), inactive (shown but not the active window) or
// resumed (shown and active). Each observation gives the new state only when it changed.

#include <optional>

#include "engine/engine_api.h"

namespace kelvaro::engine {

enum class LifecycleState {
  kResumed = KELVARO_LIFECYCLE_RESUMED,
  kInactive = KELVARO_LIFECYCLE_INACTIVE,
  kHidden = KELVARO_LIFECYCLE_HIDDEN,
};

class LifecycleTracker {
 public:
  std::optional<LifecycleState> Shown(bool visible) { visible_ = visible; return Update(); }
  std::optional<LifecycleState> Minimized(bool minimized) { minimized_ = minimized; return Update(); }
  std::optional<LifecycleState> Activated(bool active) { active_ = active; return Update(); }
  LifecycleState state() const { return state_; }

 private:
  std::optional<LifecycleState> Update() {
    const LifecycleState next = (!visible_ || minimized_) ? LifecycleState::kHidden
                                : !active_                ? LifecycleState::kInactive
                                                          : LifecycleState::kResumed;
    if (next == state_) return std::nullopt;
    state_ = next;
    return next;
  }

  bool visible_ = false;  // the main window is created hidden
  bool minimized_ = false;
  bool active_ = false;
  LifecycleState state_ = LifecycleState::kHidden;
};

}  // namespace kelvaro::engine
