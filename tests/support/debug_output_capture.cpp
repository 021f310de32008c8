/*
 * Collects text sent through OutputDebugStringA and OutputDebugStringW while a DebugOutputCapture
 * exists. The constructor publishes the object in g_active and adds a vectored handler first in
 * line. That handler catches both debug-print exceptions, converts wide text to UTF-8 and appends
 * it through Add under the mutex. The destructor removes the handler before clearing g_active, so
 * the handler never sees a pointer that has been cleared.
 */
#include "support/debug_output_capture.h"

#include <windows.h>

#include <atomic>
#include <cstring>

namespace kelvaro::test {

// The narrow and wide debug-print exceptions (Windows 10 raises the wide one for
// OutputDebugStringW; OutputDebugStringA raises the narrow one).
constexpr DWORD kDbgPrintExceptionC = 0x40010006;
// Exception code raised for the wide debug-print call.
constexpr DWORD kDbgPrintExceptionWideC = 0x4001000A;

namespace {
// The capture the handler writes to, or null when none is active.
std::atomic<DebugOutputCapture*> g_active{nullptr};
}

// Gives the non-member handler a way to call Add.
struct DebugOutputCaptureAccess {
  static void Add(DebugOutputCapture* c, std::string text) { c->Add(std::move(text)); }
};

namespace {

// Runs for every exception in the process and passes any that is not a debug print on to later
// handlers.
LONG CALLBACK OnException(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* record = info->ExceptionRecord;
  if (record->ExceptionCode != kDbgPrintExceptionC &&
      record->ExceptionCode != kDbgPrintExceptionWideC) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  DebugOutputCapture* capture = g_active.load();
  if (capture != nullptr && record->ExceptionCode == kDbgPrintExceptionC &&
      record->NumberParameters >= 2) {
    // Parameters: length including the terminating zero, then the text.
    const auto length = static_cast<size_t>(record->ExceptionInformation[0]);
    const auto* text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
    // length - 1 leaves out the terminating zero.
    if (text != nullptr && length > 0) DebugOutputCaptureAccess::Add(capture, std::string(text, length - 1));
  } else if (capture != nullptr && record->NumberParameters >= 2) {
    const auto length = static_cast<size_t>(record->ExceptionInformation[0]);
    const auto* text = reinterpret_cast<const wchar_t*>(record->ExceptionInformation[1]);
    if (text != nullptr && length > 0) {
      // The first call only measures the UTF-8 size; the second writes the text. When conversion
      // yields nothing, an empty string is still recorded.
      const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length - 1), nullptr, 0,
                                        nullptr, nullptr);
      std::string narrow(static_cast<size_t>(n > 0 ? n : 0), '\0');
      if (n > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length - 1), narrow.data(), n,
                            nullptr, nullptr);
      }
      DebugOutputCaptureAccess::Add(capture, std::move(narrow));
    }
  }
  // Both print codes are treated as handled even when no capture is active, so later handlers
  // never see them.
  return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

DebugOutputCapture::DebugOutputCapture() {
  g_active = this;
  handler_ = AddVectoredExceptionHandler(1, OnException);
}

DebugOutputCapture::~DebugOutputCapture() {
  if (handler_ != nullptr) RemoveVectoredExceptionHandler(handler_);
  g_active = nullptr;
}

void DebugOutputCapture::Add(std::string text) {
  std::lock_guard lock(mutex_);
  texts_.push_back(std::move(text));
}

// Returns a copy, so callers iterate without holding the lock.
std::vector<std::string> DebugOutputCapture::Texts() const {
  std::lock_guard lock(mutex_);
  return texts_;
}

// Joins the texts with no separator between them.
std::string DebugOutputCapture::All() const {
  std::string all;
  for (const auto& t : Texts()) all += t;
  return all;
}

void DebugOutputCapture::Clear() {
  std::lock_guard lock(mutex_);
  texts_.clear();
}

}  // namespace kelvaro::test
