#include "core/wine_detection.h"

#include <windows.h>

namespace kelvaro {

bool IsRunningUnderWine() {
  // ntdll is mapped into every process, so the module is looked up, not loaded.
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace kelvaro
