#pragma once
// Small Windows helpers the engine's windows share.

#include <windows.h>

#include <string_view>

namespace kelvaro::engine {

// The engine's diagnostics go to the debugger output, as a toolkit's do ("[engine] ...").
void Trace(std::string_view text);

// The module the engine's code lives in (the program), for its window classes.
HINSTANCE CodeModule();

// Registers a window class; one already registered by an earlier engine of the process is fine.
bool RegisterWindowClass(WNDCLASSEXW window_class);

}  // namespace kelvaro::engine
