/*
 * Captures the calling thread's return addresses with RtlCaptureStackBackTrace and turns each into
 * a module file name plus an offset from that module's base. A frame therefore reads the same
 * wherever the module was loaded. ToString prints one numbered line per frame.
 */
#include "runtime/stack_trace.h"

#include <windows.h>

#include <cstdio>

#include "core/encoding.h"

namespace kelvaro::ui {
namespace {
// Deeper stacks are cut to their 48 innermost frames.
constexpr int kMaxFrames = 48;

std::string ModuleNameOf(const void* address, std::uintptr_t* base) {
  HMODULE module = nullptr;
  // FROM_ADDRESS finds the module that contains the address, and UNCHANGED_REFCOUNT means no
  // FreeLibrary is owed for the handle.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(address), &module)) {
    *base = 0;
    return "?";
  }
  *base = reinterpret_cast<std::uintptr_t>(module);
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  std::wstring_view name(path, length);
  const auto slash = name.find_last_of(L"\\/");
  if (slash != std::wstring_view::npos) name.remove_prefix(slash + 1);
  return WideToUtf8(name);
}
}  // namespace

StackTrace StackTrace::Capture(int skip) {
  void* addresses[kMaxFrames] = {};
  // skip + 1 leaves out Capture's own frame as well as `skip` callers.
  const USHORT count = RtlCaptureStackBackTrace(static_cast<DWORD>(skip + 1), kMaxFrames, addresses, nullptr);
  StackTrace trace;
  trace.frames_.reserve(count);
  for (USHORT i = 0; i < count; ++i) {
    std::uintptr_t base = 0;
    StackFrame frame;
    frame.module = ModuleNameOf(addresses[i], &base);
    // When no module contains the address, base is 0 and the offset is the raw address.
    frame.offset = reinterpret_cast<std::uintptr_t>(addresses[i]) - base;
    trace.frames_.push_back(std::move(frame));
  }
  return trace;
}

std::string StackTrace::ToString() const {
  std::string text;
  for (std::size_t i = 0; i < frames_.size(); ++i) {
    char line[96];
    // The index is left-aligned in six columns. snprintf cuts any line longer than 95 characters
    // to fit the buffer.
    std::snprintf(line, sizeof line, "#%-6zu %s+0x%llx\n", i, frames_[i].module.c_str(),
                  static_cast<unsigned long long>(frames_[i].offset));
    text += line;
  }
  return text;
}

}  // namespace kelvaro::ui
