#pragma once
// Runs the application tree in the engine's view: frames drawn by the tree, input given to it.
// A later tree replaces the one before. Loop thread only.

#include <memory>

#include "app/app_tree.h"

namespace kelvaro::ui {

void RunAppInEngine(std::unique_ptr<AppTree> tree);
// Lets the tree go before the module detaches from the engine.
void StopAppInEngine();

}  // namespace kelvaro::ui
