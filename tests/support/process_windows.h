#pragma once
// Finding a program's windows from another process: the first top-level window that a process
// owns with a given window class.
#include <windows.h>

namespace kelvaro::test {

// Null when the process has no such window (yet). `class_name` null: any class.
HWND FindProcessWindow(DWORD process_id, const wchar_t* class_name, bool visible_only);

}  // namespace kelvaro::test
