#pragma once
// Runs the calling thread's message loop in a test until a condition holds or time runs out.

#include <functional>

namespace kelvaro::test {

// Dispatches this thread's messages until `done` returns true (checked after every message and
// at least every 10 ms) or `timeout_ms` passed; returns the last value of `done`.
bool PumpMessagesUntil(const std::function<bool()>& done, unsigned timeout_ms = 20000);

// Dispatches this thread's messages for `ms` milliseconds.
void PumpMessagesFor(unsigned ms);

}  // namespace kelvaro::test
