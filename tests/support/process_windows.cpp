/*
 * Walks the top-level windows with EnumWindows and passes a Search record through the LPARAM. The
 * callback keeps the first window that matches the process, the visibility and the class, and
 * returns FALSE to end the walk.
 */
#include "support/process_windows.h"

#include <cwchar>

namespace kelvaro::test {
namespace {

struct Search {
  DWORD process_id;
  const wchar_t* class_name;
  bool visible_only;
  HWND found;
};

BOOL CALLBACK Match(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<Search*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->process_id || (search->visible_only && !IsWindowVisible(window))) return TRUE;
  wchar_t name[64] = L"";
  // A longer class name is cut to 63 characters, so it never matches.
  GetClassNameW(window, name, 64);
  if (search->class_name != nullptr && std::wcscmp(name, search->class_name) != 0) return TRUE;
  search->found = window;
  return FALSE;
}

}  // namespace

HWND FindProcessWindow(DWORD process_id, const wchar_t* class_name, bool visible_only) {
  Search search{process_id, class_name, visible_only, nullptr};
  EnumWindows(&Match, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace kelvaro::test
