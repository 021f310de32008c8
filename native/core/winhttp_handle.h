#pragma once
// Owners of WinHTTP handles (sessions, connections, requests) and of the strings WinHTTP
// allocates, on the project's one handle
// template. Closing keeps the last-error value, so a failure can be logged after the owner is gone.

#include <windows.h>
#include <winhttp.h>

#include "core/unique_handle.h"

namespace kelvaro {

struct WinHttpHandleTraits {
  using Type = HINTERNET;
  static Type Invalid() noexcept { return nullptr; }
  static void Close(Type h) noexcept { WinHttpCloseHandle(h); }
};

using UniqueInternet = UniqueHandle<WinHttpHandleTraits>;

// WinHTTP hands out the Internet Options and resolved proxies as GlobalAlloc'd strings.
struct GlobalStringTraits {
  using Type = LPWSTR;
  static Type Invalid() noexcept { return nullptr; }
  static void Close(Type p) noexcept { GlobalFree(p); }
};
using UniqueGlobalString = UniqueHandle<GlobalStringTraits>;

}  // namespace kelvaro
