/*
 * Provides debug-output tracing, the module handle of the engine's own code, and window class
 * registration that accepts an existing class.
 */
#include "engine/win32_support.h"

#include <string>

namespace kelvaro::engine {

void Trace(std::string_view text) {
  OutputDebugStringA(("[engine] " + std::string(text) + "\n").c_str());
}

HINSTANCE CodeModule() {
  HMODULE module = nullptr;
  // Looks up the module holding this function's own address, without adding a reference that would
  // need freeing.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&CodeModule), &module);
  return module;
}

bool RegisterWindowClass(WNDCLASSEXW window_class) {
  // cbSize and hInstance are filled in here, so callers set only the class's own fields.
  window_class.cbSize = sizeof window_class;
  window_class.hInstance = CodeModule();
  if (RegisterClassExW(&window_class) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS) return true;
  Trace("RegisterClassExW failed, error " + std::to_string(GetLastError()));
  return false;
}

}  // namespace kelvaro::engine
