/*
 * Runs the thread's message loop until a predicate holds or a deadline passes. PumpMessagesFor
 * passes a predicate that never holds, so it always pumps for the whole time.
 */
#include "support/message_pump.h"

#include <windows.h>

namespace kelvaro::test {

bool PumpMessagesUntil(const std::function<bool()>& done, unsigned timeout_ms) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  while (!done()) {
    if (GetTickCount64() >= deadline) return done();
    // Waits at most 10 ms, less when input arrives, so `done` is rechecked at least that often.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      if (done()) return true;
    }
  }
  return true;
}

void PumpMessagesFor(unsigned ms) {
  PumpMessagesUntil([] { return false; }, ms);
}

}  // namespace kelvaro::test
