/*
 * Start-up helpers: a debug console with the C streams sent to it, and the command-line arguments
 * converted to UTF-8 for the engine.
 */
#include "host/startup_utilities.h"

#include <windows.h>
#include <shellapi.h>

#include <io.h>

#include <cstdio>
#include <iostream>

#include "core/unique_handle.h"

namespace kelvaro {
namespace {

std::string StrictUtf8(const wchar_t* text) {
  const int length = static_cast<int>(wcslen(text));
  if (length == 0) return {};
  // WC_ERR_INVALID_CHARS makes an argument holding an unpaired surrogate convert to nothing, so it
  // becomes an empty string in its place and the count stays the same.
  const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string result(static_cast<size_t>(size), '\0');
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, result.data(), size, nullptr, nullptr) != size) {
    return {};
  }
  return result;
}

}  // namespace

void AttachDebugConsole() {
  // When AllocConsole fails, for example because a console is already attached, no stream is
  // redirected.
  if (!AllocConsole()) return;
  FILE* unused = nullptr;
  // The descriptor is duplicated onto 1 so that writes made straight to descriptor 1 also reach
  // the console.
  if (freopen_s(&unused, "CONOUT$", "w", stdout) == 0) _dup2(_fileno(stdout), 1);
  if (freopen_s(&unused, "CONOUT$", "w", stderr) == 0) _dup2(_fileno(stderr), 2);
  // The engine keeps no output streams of its own: the module prints to the console handle.
  std::ios::sync_with_stdio();
}

std::vector<std::string> CommandLineArgumentsUtf8() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) return {};
  UniqueLocalMemory owner(arguments);
  std::vector<std::string> result;
  // Index 0, the program's own path, is skipped.
  for (int i = 1; i < count; ++i) result.push_back(StrictUtf8(arguments[i]));
  return result;
}

}  // namespace kelvaro
